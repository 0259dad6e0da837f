#include "cli/search.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "catalogue/catalogue_files.h"
#include "catalogue/prompt_search.h"
#include "cli/findings.h"
#include "cli/output.h"
#include "cli/places.h"
#include "platform/search/search_index.h"
#include "platform/stop_signals.h"

namespace velloran::cli {

namespace {

constexpr int PageSize = 1000;

// The catalogue opened for reading for the length of a command.
class CatalogueOpen {
public:
    CatalogueOpen() { openCatalogue(filesOpened_, ListingMode); }
    ~CatalogueOpen() { closeCatalogue(filesOpened_); }
    CatalogueOpen(const CatalogueOpen&) = delete;
    CatalogueOpen& operator=(const CatalogueOpen&) = delete;

private:
    std::int32_t filesOpened_ = 0;
};

// Says that a signal ended the command and gives its exit status.
int interrupted(int signal, const char* what) {
    std::fprintf(stderr, "velloran-catalogue: interrupted; %s\n", what);
    return 128 + signal;
}

constexpr const char* IndexNotBuilt = "the search index was not built, the old one is as it was";

}  // namespace

int searchCommand(const Options& options) {
    // While the hits are listed a signal ends the search at once (it reads only); while the
    // index is built afterwards, it stops the build, which removes what it made.
    searching::IndexBuild build;
    std::atomic<bool> building{false};
    StopSignals signals(
        [&](int signal) {
            if (building) {
                build.stop();
                return;
            }
            static constexpr std::string_view line =
                "velloran-catalogue: interrupted; the search was not finished\n";
            endBySignal(line, signal);
        },
        false);
    // The data files are opened through their open check first, as for a listing: a file that
    // is not exactly a data file is not searched either.
    CatalogueOpen open;
    PromptSearch search({}, false);
    RecordWriter writer(stdout, options.format,
                        {"TEMPLATEFILE", "LINENUMBER", "PROMPTSYMBOL", "PROMPTNAME", "PROMPTTYPE"});
    writer.begin();
    std::int64_t place = 0;
    bool scanned = false;
    std::vector<RowValue> values(5);
    for (;;) {
        auto hits = search.after(options.searchText, options.searchField, place, PageSize);
        if (!search.failure().empty()) {
            std::fprintf(stderr, "velloran-catalogue: %s\n", search.failure().c_str());
            return Trouble;
        }
        if (search.mode() == SearchMode::Scanning && !scanned) {
            scanned = true;
            if (!options.quiet) {
                std::fprintf(stderr,
                             "velloran-catalogue: the search index is not current; reading the "
                             "catalogue itself, then bringing the index up to date\n");
            }
        }
        if (hits.empty()) break;
        place = hits.back().place;
        const bool last = hits.size() < static_cast<std::size_t>(PageSize);
        for (auto& hit : hits) {
            values[0] = std::move(hit.templateFile);
            values[1] = std::int64_t{hit.lineNumber};
            values[2] = std::move(hit.symbol);
            values[3] = std::move(hit.name);
            values[4] = std::move(hit.type);
            writer.write(values);
        }
        if (last) break;
    }
    if (!writer.finish()) {
        std::fprintf(stderr, "velloran-catalogue: cannot write the hits to standard output: %s\n",
                     std::strerror(errno));
        return Trouble;
    }
    if (scanned) {
        building = true;
        std::string reason;
        const bool built = buildSearchIndex({}, reason, false, &build);
        if (const int signal = signals.finish()) return interrupted(signal, IndexNotBuilt);
        if (!built && !options.quiet) {
            std::fprintf(stderr, "velloran-catalogue: the search index stays out of date: %s\n",
                         reason.c_str());
        }
    }
    return writer.rows() > 0 ? 0 : 1;
}

int indexCommand(const Options&) {
    CatalogueOpen open;
    searching::IndexBuild build;
    StopSignals signals([&build](int) { build.stop(); }, true);
    std::string reason;
    // Built anew even when it looks current: an index damaged where no check sees it is mended.
    const bool built = buildSearchIndex({}, reason, true, &build);
    if (const int signal = signals.finish()) {
        return interrupted(signal,
                           built ? "the search index was built all the same" : IndexNotBuilt);
    }
    if (built) return 0;
    std::fprintf(stderr, "velloran-catalogue: %s\n", reason.c_str());
    return 1;
}

}  // namespace velloran::cli
