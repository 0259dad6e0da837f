// The list browser on a small and a large catalogue, side by side: each browse move should cost
// about the same whatever the catalogue's size, since it reads one record or one page only, both
// once the browser has been at work a while and in the first pages after the catalogue opens;
// and the process's anonymous memory should stay bounded whatever the size.
//
//   velloran-browse-bench [--dir DIR] [--small N] [--large N] [--reps N] [--rounds N]
//
// The catalogues are built once in DIR (default /tmp/velloran-browse-bench) and reused.
//
// A person's pace is modelled for the first key: each window is shown (its browser made on the
// catalogue just opened), and the first move comes PersonsPause later, the least time a person
// takes to look at a new window and press a key. The moves after it follow at once.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "browse/list_browser.h"
#include "catalogue/catalogue_files.h"
#include "catalogue/tables.h"
#include "platform/storage/expression.h"
#include "support/fake_windows.h"
#include "support/messages.h"

namespace velloran {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr ControlNumber List = 1, Sheet = 2, SymbolTab = 3, NameTab = 4;
constexpr int PageRows = 20;
constexpr auto PersonsPause = std::chrono::milliseconds(150);

// Symbols and names from a fixed stream, with many repeats as real catalogues have.
std::string word(std::uint64_t& state, const char* prefix) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    static const char* parts[] = {"Table", "Name",  "Width",  "Use",   "File",
                                  "Key",   "Cache", "Level",  "Title", "Order",
                                  "Color", "Range", "Browse", "Field", "Mode"};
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
    long peakKb = 0;     // the process's peak resident set (file-backed mapped pages too)
    long rssAnonKb = 0;  // the highest anonymous resident memory seen while browsing
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A field of /proc/self/status in kB, or 0.
long statusKb(const char* field) {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) return 0;
    char line[256];
    long kb = 0;
    const std::size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::strncmp(line, field, n) == 0 && line[n] == ':') {
            kb = std::atol(line + n + 1);
            break;
        }
    }
    std::fclose(f);
    return kb;
}

// The catalogue opened as the browse window opens it, with a browser of prompts in two orders
// on a window of the in-memory service; the browser has not read a page yet.
class Browsing {
public:
    explicit Browsing(test::FakeWindows& fake) : window_(definition()) {
        openCatalogue(mark_);
        window_.open();
        fake.setPageSize("bench", List, PageRows);
        BrowserConfig c;
        c.window = &window_;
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
        browser_.emplace(c);
        window_.setProperty(Sheet, property::Selected, SymbolTab);
    }
    ~Browsing() {
        browser_->freePage();
        browser_.reset();
        window_.close();
        closeCatalogue(mark_);
    }
    Browsing(const Browsing&) = delete;
    Browsing& operator=(const Browsing&) = delete;

    ListBrowser& browser() { return *browser_; }
    Window& window() { return window_; }

private:
    static WindowDef definition() {
        WindowDef def;
        def.kind = WindowKind::Child;
        def.title = "bench";
        def.controls = {control(ControlKind::List, "", 0, 0, 300, 200),
                        control(ControlKind::Sheet, "", 0, 0, 300, 200),
                        control(ControlKind::Tab, "Symbol", 0, 0),
                        control(ControlKind::Tab, "Name", 0, 0)};
        return def;
    }

    std::int32_t mark_ = 0;
    Window window_;
    std::optional<ListBrowser> browser_;
};

constexpr int FirstPages = 10;

Figures measure(const fs::path& dir, int reps) {
    const auto cwd = fs::current_path();
    fs::current_path(dir);
    test::RecordingMessages messages;
    test::FakeWindows fake;
    setWindowService(&fake);
    Figures figures;
    auto sample = [&figures] {
        figures.rssAnonKb = std::max(figures.rssAnonKb, statusKb("RssAnon"));
    };
    auto since = [](Clock::time_point start) {
        return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    };
    {
        Browsing b(fake);
        ListBrowser& browser = b.browser();
        std::this_thread::sleep_for(PersonsPause);
        browser.selectOrder();

        auto time = [&](const char* name, const std::function<void()>& before,
                        const std::function<void()>& op) {
            std::vector<double> samples;
            for (int i = 0; i < reps / 10; ++i) {  // warm-up, not measured
                before();
                op();
            }
            for (int i = 0; i < reps; ++i) {
                before();
                const auto start = Clock::now();
                op();
                samples.push_back(since(start));
            }
            figures.microseconds.emplace_back(name, median(samples));
            sample();
        };
        auto nothing = [] {};
        std::uint64_t state = 7;
        // Paging down from the top: on a large catalogue every page holds records not read
        // before; then the same pages once more.
        auto pageDown = [&] { browser.scroll(Move::PageDown); };
        auto wrap = [&] {
            if (browser.thumbPosition() == 100) browser.scroll(Move::Top);
        };
        time("page down", wrap, pageDown);
        browser.scroll(Move::Top);
        time("page down, pages read before", wrap, pageDown);
        time(
            "row down at the page edge",
            [&] {
                b.window().setProperty(List, property::Selected, PageRows);
                browser.newSelection();
            },
            [&] { browser.scroll(Move::RowDown); });
        time("bottom", nothing, [&] { browser.scroll(Move::Bottom); });
        time("top", nothing, [&] { browser.scroll(Move::Top); });
        time(
            "locate", [&] { PRO.PROMPTSYMBOL = word(state, "%"); }, [&] { browser.locate(); });
        int tab = NameTab;
        time(
            "tab change",
            [&] {
                b.window().setProperty(Sheet, property::Selected, tab);
                tab = tab == NameTab ? SymbolTab : NameTab;
            },
            [&] { browser.selectOrder(); });
    }
    // Just after opening: the connection's page cache is empty, the files are in the system's
    // cache. Each opening times its first page, the ten pages down after it, and a locate.
    {
        std::vector<double> first, down, located;
        std::uint64_t state = 11;
        for (int i = 0; i < std::max(5, reps / 10); ++i) {
            Browsing b(fake);
            std::this_thread::sleep_for(PersonsPause);
            auto start = Clock::now();
            b.browser().selectOrder();
            first.push_back(since(start));
            for (int page = 0; page < FirstPages; ++page) {
                start = Clock::now();
                b.browser().scroll(Move::PageDown);
                down.push_back(since(start));
            }
            PRO.PROMPTSYMBOL = word(state, "%");
            start = Clock::now();
            b.browser().locate();
            located.push_back(since(start));
            sample();
        }
        figures.microseconds.emplace_back("first page after opening", median(first));
        figures.microseconds.emplace_back("page down, first ten", median(down));
        figures.microseconds.emplace_back("locate after them", median(located));
    }
    setWindowService(nullptr);
    fs::current_path(cwd);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    figures.peakKb = usage.ru_maxrss;
    return figures;
}

// The machine's load averages over 1, 5 and 15 minutes.
std::string loadAverages() {
    std::FILE* f = std::fopen("/proc/loadavg", "r");
    char text[64] = "unknown";
    if (f == nullptr) return text;
    double one = 0, five = 0, fifteen = 0;
    if (std::fscanf(f, "%lf %lf %lf", &one, &five, &fifteen) == 3)
        std::snprintf(text, sizeof text, "%.2f, %.2f, %.2f", one, five, fifteen);
    std::fclose(f);
    return text;
}

// Measures in a child process of its own, so that the figures of memory are those of browsing
// one catalogue only (not of building it, nor of the other catalogue).
bool measureApart(const fs::path& dir, int reps, Figures& out) {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        ::close(fds[0]);
        const Figures f = measure(dir, reps);
        std::string text = std::to_string(f.peakKb) + " " + std::to_string(f.rssAnonKb) + "\n";
        for (const auto& [name, us] : f.microseconds)
            text += std::to_string(us) + " " + name + "\n";
        const bool written =
            ::write(fds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::_exit(written ? 0 : 1);
    }
    ::close(fds[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    std::size_t pos = 0;
    auto line = [&]() -> std::string {
        const std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) return {};
        std::string l = text.substr(pos, end - pos);
        pos = end + 1;
        return l;
    };
    std::string head = line();
    if (std::sscanf(head.c_str(), "%ld %ld", &out.peakKb, &out.rssAnonKb) != 2) return false;
    for (std::string l = line(); !l.empty(); l = line()) {
        const std::size_t space = l.find(' ');
        out.microseconds.emplace_back(l.substr(space + 1), std::atof(l.c_str()));
    }
    return true;
}

}  // namespace
}  // namespace velloran

int main(int argc, char** argv) {
    using namespace velloran;
    fs::path dir = "/tmp/velloran-browse-bench";
    int small = 1000, large = 1000000, reps = 200, rounds = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--dir") dir = argv[i + 1];
        else if (option == "--small") small = std::atoi(argv[i + 1]);
        else if (option == "--large") large = std::atoi(argv[i + 1]);
        else if (option == "--reps") reps = std::atoi(argv[i + 1]);
        else if (option == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
        else {
            std::fprintf(stderr, "usage: velloran-browse-bench [--dir DIR] [--small N] [--large N] "
                                 "[--reps N] [--rounds N]\n");
            return 2;
        }
    }
    const fs::path smallDir = dir / std::to_string(small), largeDir = dir / std::to_string(large);
    std::printf("each window's first move comes %lld ms after it is shown, a person's pace\n",
                static_cast<long long>(PersonsPause.count()));
    std::printf("building catalogues of %d and %d prompts in %s (once)\n", small, large,
                dir.c_str());
    build(smallDir, small);
    build(largeDir, large);
    // The catalogues take turns, round after round, and each move keeps its lowest median over
    // the rounds: a burst of other work on the machine then spoils one round, not the figure.
    const std::string start = loadAverages();
    Figures a, b;
    for (int round = 0; round < rounds; ++round) {
        for (auto [catalogue, best] : {std::pair{&smallDir, &a}, std::pair{&largeDir, &b}}) {
            Figures f;
            if (!measureApart(*catalogue, reps, f)) {
                std::fprintf(stderr, "velloran-browse-bench: a measuring run failed\n");
                return 1;
            }
            if (round == 0) {
                *best = f;
                continue;
            }
            for (std::size_t i = 0; i < f.microseconds.size(); ++i) {
                best->microseconds[i].second =
                    std::min(best->microseconds[i].second, f.microseconds[i].second);
            }
            best->rssAnonKb = std::max(best->rssAnonKb, f.rssAnonKb);
            best->peakKb = std::max(best->peakKb, f.peakKb);
        }
    }
    std::printf("load average at the start: %s\n", start.c_str());
    std::printf("load average at the end:   %s\n", loadAverages().c_str());
    std::printf("\n%-28s %12s %12s %8s\n", "median µs per move", std::to_string(small).c_str(),
                std::to_string(large).c_str(), "ratio");
    bool holds = true;
    for (std::size_t i = 0; i < a.microseconds.size(); ++i) {
        const double ratio = b.microseconds[i].second / a.microseconds[i].second;
        holds = holds && ratio <= 1.5;
        std::printf("%-28s %12.1f %12.1f %8.2f\n", a.microseconds[i].first.c_str(),
                    a.microseconds[i].second, b.microseconds[i].second, ratio);
    }
    const bool memory = a.rssAnonKb < 64 * 1024 && b.rssAnonKb < 64 * 1024;
    std::printf("\n%-28s %12ld %12ld\n%-28s %12ld %12ld\n", "RssAnon, highest seen, kB",
                a.rssAnonKb, b.rssAnonKb, "peak resident set, kB", a.peakKb, b.peakKb);
    std::printf(
        "(the resident set counts the files' pages mapped for reading, which the system may\n"
        "reclaim; the anonymous memory holds SQLite's page cache, at most 16 MB a file)\n");
    std::printf("goal: every move at most 1.5 times as long on the large catalogue: %s\n",
                holds ? "holds" : "MISSED");
    std::printf("goal: anonymous memory below 64 MB on both: %s\n", memory ? "holds" : "MISSED");
    holds = holds && memory;
    return holds ? 0 : 1;
}
