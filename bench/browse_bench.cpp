// The list browser on a small and a large catalogue, side by side: each browse move should cost
// about the same whatever the catalogue's size, since it reads one record or one page only.
//
//   velloran-browse-bench [--dir DIR] [--small N] [--large N] [--reps N]
//
// The catalogues are built once in DIR (default /tmp/velloran-browse-bench) and reused.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "browse/list_browser.h"
#include "catalogue/catalogue_files.h"
#include "catalogue/tables.h"
#include "platform/expression.h"
#include "support/fake_windows.h"
#include "support/messages.h"

namespace velloran {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr ControlNumber List = 1, Sheet = 2, SymbolTab = 3, NameTab = 4;
constexpr int PageRows = 20;

// Symbols and names from a fixed stream, with many repeats as real catalogues have.
std::string word(std::uint64_t& state, const char* prefix) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    static const char* parts[] = {"Table", "Name", "Width", "Use", "File", "Key", "Cache", "Level",
                                  "Title", "Order", "Color", "Range", "Browse", "Field", "Mode"};
    std::string out = prefix;
    for (int i = 0; i < 2; ++i) out += parts[(state >> (20 + 8 * i)) % 15];
    out += std::to_string((state >> 40) % 500);
    return out;
}

void build(const fs::path& dir, int prompts) {
    fs::create_directories(dir);
    if (fs::exists(dir / "PROMPTS.sqlite")) return;
    const auto cwd = fs::current_path();
    fs::current_path(dir);
    std::int32_t mark = 0;
    openCatalogue(mark);
    PROMPTS().beginBatch();
    TEMPLATE().beginBatch();
    PROMPTS().empty();
    TEMPLATE().empty();
    std::uint64_t state = 42;
    const int perTemplate = 100;
    for (int i = 0; i < prompts; ++i) {
        if (i % perTemplate == 0) {
            TEM.clear();
            TEM.TEMPLATEID = i / perTemplate + 1;
            TEM.TEMPLATEFILE = "/templates/t" + std::to_string(TEM.TEMPLATEID) + ".tpl";
            TEMPLATE().add();
        }
        PRO.clear();
        PRO.TEMPLATEFILEID = i / perTemplate + 1;
        PRO.LINENUMBER = i % perTemplate + 2;
        PRO.PROMPTSYMBOL = word(state, "%") + "_" + std::to_string(i % perTemplate);
        PRO.PROMPTNAME = word(state, "");
        PRO.PROMPTTYPE = "TEXT";
        PROMPTS().add();
    }
    PROMPTS().endBatch();
    TEMPLATE().endBatch();
    closeCatalogue(mark);
    fs::current_path(cwd);
}

struct Figures {
    std::vector<std::pair<std::string, double>> microseconds;  // median per operation
    long peakKb = 0;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

Figures measure(const fs::path& dir, int reps) {
    const auto cwd = fs::current_path();
    fs::current_path(dir);
    test::RecordingMessages messages;
    test::FakeWindows fake;
    setWindowService(&fake);
    Figures figures;
    {
        std::int32_t mark = 0;
        openCatalogue(mark);
        WindowDef def;
        def.kind = WindowKind::Child;
        def.title = "bench";
        def.controls = {control(ControlKind::List, "", 0, 0, 300, 200), control(ControlKind::Sheet, "", 0, 0, 300, 200),
                        control(ControlKind::Tab, "Symbol", 0, 0), control(ControlKind::Tab, "Name", 0, 0)};
        Window window(def);
        window.open();
        fake.setPageSize("bench", List, PageRows);
        BrowserConfig c;
        c.window = &window;
        c.list = List;
        c.sheet = Sheet;
        c.table = &PROMPTS();
        c.rowFields = {1, 2, 3, 4, 0};
        BrowseOrder byName;
        byName.tab = NameTab;
        byName.key = key::PRO_PROMPTNAMEKEY;
        byName.locatorField = &PRO.PROMPTNAME;
        BrowseOrder bySymbol;
        bySymbol.tab = SymbolTab;
        bySymbol.key = key::PRO_PROMPTSYMBOLKEY;
        bySymbol.locatorField = &PRO.PROMPTSYMBOL;
        c.orders = {byName, bySymbol};
        c.tableName = "Prompts";
        c.clearBuffer = [] { PRO.clear(); };
        ListBrowser browser(c);
        window.setProperty(Sheet, property::Selected, SymbolTab);
        browser.selectOrder();

        auto time = [&](const char* name, const std::function<void()>& before, const std::function<void()>& op) {
            std::vector<double> samples;
            for (int i = 0; i < reps / 10; ++i) {  // warm-up, not measured
                before();
                op();
            }
            for (int i = 0; i < reps; ++i) {
                before();
                const auto start = Clock::now();
                op();
                samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
            }
            figures.microseconds.emplace_back(name, median(samples));
        };
        auto nothing = [] {};
        std::uint64_t state = 7;
        time("page down", [&] { if (browser.thumbPosition() == 100) browser.scroll(Move::Top); },
             [&] { browser.scroll(Move::PageDown); });
        time("row down at the page edge",
             [&] {
                 window.setProperty(List, property::Selected, PageRows);
                 browser.newSelection();
             },
             [&] { browser.scroll(Move::RowDown); });
        time("bottom", nothing, [&] { browser.scroll(Move::Bottom); });
        time("top", nothing, [&] { browser.scroll(Move::Top); });
        time("locate", [&] { PRO.PROMPTSYMBOL = word(state, "%"); }, [&] { browser.locate(); });
        int tab = NameTab;
        time("tab change",
             [&] {
                 window.setProperty(Sheet, property::Selected, tab);
                 tab = tab == NameTab ? SymbolTab : NameTab;
             },
             [&] { browser.selectOrder(); });
        browser.freePage();
        window.close();
        closeCatalogue(mark);
    }
    setWindowService(nullptr);
    fs::current_path(cwd);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    figures.peakKb = usage.ru_maxrss;
    return figures;
}

}  // namespace
}  // namespace velloran

int main(int argc, char** argv) {
    using namespace velloran;
    fs::path dir = "/tmp/velloran-browse-bench";
    int small = 1000, large = 1000000, reps = 200;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--dir") dir = argv[i + 1];
        else if (option == "--small") small = std::atoi(argv[i + 1]);
        else if (option == "--large") large = std::atoi(argv[i + 1]);
        else if (option == "--reps") reps = std::atoi(argv[i + 1]);
        else {
            std::fprintf(stderr, "usage: velloran-browse-bench [--dir DIR] [--small N] [--large N] [--reps N]\n");
            return 2;
        }
    }
    const fs::path smallDir = dir / std::to_string(small), largeDir = dir / std::to_string(large);
    std::printf("building catalogues of %d and %d prompts in %s (once)\n", small, large, dir.c_str());
    build(smallDir, small);
    build(largeDir, large);
    const Figures a = measure(smallDir, reps);
    const Figures b = measure(largeDir, reps);
    std::printf("\n%-28s %12s %12s %8s\n", "median µs per move", std::to_string(small).c_str(),
                std::to_string(large).c_str(), "ratio");
    bool holds = true;
    for (std::size_t i = 0; i < a.microseconds.size(); ++i) {
        const double ratio = b.microseconds[i].second / a.microseconds[i].second;
        holds = holds && ratio <= 1.5;
        std::printf("%-28s %12.1f %12.1f %8.2f\n", a.microseconds[i].first.c_str(), a.microseconds[i].second,
                    b.microseconds[i].second, ratio);
    }
    std::printf("\npeak memory of the process after the small run: %ld kB, after the large run: %ld kB\n"
                "(SQLite's page cache is 16 MB a file, whatever the file's size)\n",
                a.peakKb, b.peakKb);
    std::printf("goal: every move at most 1.5 times as long on the large catalogue: %s\n",
                holds ? "holds" : "MISSED");
    return holds ? 0 : 1;
}
