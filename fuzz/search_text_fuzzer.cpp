// Fuzzes the search text's way to the index query. A catalogue of prompts full of the query
// language's own characters, quotes and non-ASCII letters is imported and indexed once; each
// input is a search text (after a first byte that picks the field and the direction). The index
// must answer it without an error and without being taken for lying (which would remove it),
// and must give exactly the hits that reading the catalogue gives, each holding the text.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/prompt_search.h"
#include "catalogue/search_files.h"
#include "harness.h"
#include "import/scan_run.h"
#include "platform/queue.h"
#include "platform/search/case_fold.h"
#include "platform/search/search_index.h"
#include "platform/text/directory.h"
#include "platform/text/text_file.h"

namespace {

using namespace velloran;
using fuzz::check;

// Prompt texts, symbols and types that hold what a search text may carry into the query.
const char* const Texts[] = {
    "Table name:",    "Say \"hi\" (now)* AND",
    "NEAR(a b) OR c", "col : value",
    "Café ÉCOLE",     "STRAẞE straße",
    "^start end$",    "a\"\"b''c",
    "{x y} - z + w",  "タイトル名",
    "Ωμέγα ΣΊΣΥΦΟΣ",  "tab\there",
    "100% sure",      "back\\slash",
    "emoji 😀 face",   "x",
};

void setUp() {
    const std::string& dir = fuzz::sandbox();
    fuzz::openSandboxCatalogue();
    std::filesystem::create_directories(dir + "/tpl");
    for (int f = 0; f < 4; ++f) {
        std::ofstream out(dir + "/tpl/t" + std::to_string(f) + ".tpl", std::ios::binary);
        out << "#TEMPLATE(T" << f << ",'template " << f << "')\n";
        int n = 0;
        for (const char* text : Texts) {
            out << "#PROMPT('" << text << "'," << Texts[(n + f) % std::size(Texts)] << "),%S" << f
                << "_" << n << " #! " << text << "\n";
            ++n;
        }
    }
    Queue<DirectoryEntry> listing;
    TextFile templateFile;
    NoScanDisplay display;
    const ScanSummary summary = runScan(dir + "/tpl/", listing, templateFile, display);
    check(summary.failure == 0 && summary.promptsRecorded > 0, "the catalogue is imported");
    std::string reason;
    check(buildSearchIndex(dir, reason, true), "the index is built");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = (setUp(), true);
    (void)ready;
    if (size == 0) return 0;
    const int column = static_cast<int>(data[0] % 4) - 1;
    const bool forward = (data[0] & 4) == 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string& dir = fuzz::sandbox();

    static searching::Searcher indexed(searchFilesIn(dir), searchNames());
    auto unindexedFiles = searchFilesIn(dir);
    unindexedFiles.index = dir + "/no-index-here.sqlite";
    static searching::Searcher scanned(unindexedFiles, searchNames());

    const std::int64_t from = forward ? 0 : INT64_MAX;
    std::vector<searching::Hit> byIndex, byScan;
    check(indexed.page(text, column, from, 1000, forward, byIndex), "the index answers");
    check(indexed.failure().empty(), "no failure by the index");
    const bool trigrams =
        searching::characterCount(text) >= 3 && text.find('\0') == std::string_view::npos;
    if (trigrams) {
        check(indexed.indexed() && !indexed.stale(), "the index is used and trusted");
    }
    check(std::filesystem::exists(dir + "/" + SearchIndexFileName), "the index stays");
    check(scanned.page(text, column, from, 1000, forward, byScan), "the scan answers");
    check(byIndex.size() == byScan.size(), "the index and the scan find as many hits");
    for (std::size_t i = 0; i < byIndex.size(); ++i) {
        check(byIndex[i].place == byScan[i].place && byIndex[i].texts == byScan[i].texts &&
                  byIndex[i].owner == byScan[i].owner && byIndex[i].line == byScan[i].line,
              "the index and the scan give the same hits");
    }
    return 0;
}
