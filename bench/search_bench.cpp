// velloran-search-bench: the first page of a prompt search (40 hits) on catalogues of about
// 1,000, 100,000 and 1,000,000 prompts, answered by the search index and by the scan of the
// catalogue, beside grep -ri and grep -rci over the same template files; and the index build
// beside the import. Goal: with the index, a first page of a text of three characters or more
// in well under 20 ms on every catalogue. Beside it, the first page with the thousand hits after
// it that the Find Prompts window counts when a search starts.

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_tools.h"
#include "catalogue/prompt_search.h"
#include "corpus.h"

#ifndef VELLORAN_CLI_PATH
// Fallback for a build that does not define the path. The commands here go through a shell, so
// this bare name is looked up in PATH.
#define VELLORAN_CLI_PATH "velloran-catalogue"
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using velloran::PromptSearch;
using velloran::SearchField;
using velloran::SearchMode;
using velloran::bench::CorpusOptions;
using velloran::bench::grouped;
using velloran::bench::median;

constexpr double GoalMs = 20.0;  // the first page of a text of 3+ characters, below
constexpr int PageHits = 40;
constexpr int CountedHits = 1000;  // what the Find Prompts window counts beyond its first page

// Settings of a run; each entry of files gets its own corpus and catalogue, and every text is
// searched in each of them.
struct Options {
    std::vector<int> files{10, 1000, 10000};  // about 110 prompts a file
    int reps = 7;
    std::string dir;  // the corpora and catalogues; a temporary directory when empty
    std::string cli = VELLORAN_CLI_PATH;
    bool keep = false;
    // The last two have two characters. They are timed and compared like the others but are not
    // held to the time goal.
    std::vector<std::string> texts{"table", "LimitDeleteExport", "qqzx", "ke", "qz"};
};

int usage(int status) {
    std::fprintf(status == 0 ? stdout : stderr,
                 "Usage: velloran-search-bench [--files N,N,...] [--reps N] [--dir DIR] [--keep]\n"
                 "                             [--cli PATH] [--texts T,T,...]\n"
                 "Times the first page of a prompt search by the index and by the scan beside\n"
                 "grep -ri / grep -rci, and the index build beside the import. Defaults: --files\n"
                 "10,1000,10000 (about 1k, 100k and 1M prompts), --reps 7, --texts\n"
                 "table,LimitDeleteExport,qqzx,ke,qz (common, rare, absent, two characters).\n");
    return status;
}

// Cuts at every comma and keeps empty pieces: "a,,b" gives "a", "" and "b", and an empty text
// gives one empty piece.
std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const auto comma = text.find(',', start);
        // At the last piece comma is npos; the difference is then still larger than what is left,
        // and substr stops at the end of the text.
        out.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) return out;
        start = comma + 1;
    }
}

// Returns false for an unknown argument. A missing value, or a number that std::stoi cannot read,
// leaves by an exception instead.
bool parseArguments(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Moves i on to the value it returns, so an option must call it exactly once.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::runtime_error("option " + arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--files") {
            // The given list replaces the default sizes instead of adding to them.
            o.files.clear();
            for (const auto& n : split(value())) o.files.push_back(std::stoi(n));
        } else if (arg == "--reps") {
            // Raised to 1 if lower, because the medians need at least one run.
            o.reps = std::max(1, std::stoi(value()));
        } else if (arg == "--dir") {
            o.dir = value();
        } else if (arg == "--cli") {
            o.cli = value();
        } else if (arg == "--texts") {
            o.texts = split(value());
        } else if (arg == "--keep") {
            o.keep = true;
        } else {
            return false;
        }
    }
    return true;
}

double since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs a shell command line; its wall time in milliseconds. Throws when it fails.
double timed(const std::string& command, bool mayFindNothing = false) {
    // The time includes starting the shell, a small constant beside an import or a grep over a
    // corpus.
    const auto start = Clock::now();
    const int status = std::system(command.c_str());
    const double ms = since(start);
    // std::system returns a wait status, not an exit code. grep exits 1 when nothing matches,
    // which is a valid answer for an absent text, so callers may allow it; 2 and above still fail.
    const bool ok = WIFEXITED(status) &&
                    (WEXITSTATUS(status) == 0 || (mayFindNothing && WEXITSTATUS(status) == 1));
    if (!ok) throw std::runtime_error("failed: " + command);
    return ms;
}

// Makes one shell word of any text. Nothing is special inside single quotes but the quote itself,
// so that is closed, escaped and opened again: it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

struct PageTime {
    double firstMs = 0;    // a new search object's first page: connections opened and checked
    double warmMs = 0;     // the same page asked again
    double countedMs = 0;  // the page and the hits counted beyond it, asked again
    std::size_t hits = 0;
    bool indexed = false;
};

PageTime pageTime(const std::string& cat, const std::string& text, int reps) {
    std::vector<double> first, warm, counted;
    PageTime t;
    for (int r = 0; r < reps; ++r) {
        PromptSearch search(cat, false);
        auto start = Clock::now();
        auto hits = search.after(text, SearchField::Any, 0, PageHits);
        first.push_back(since(start));
        if (!search.failure().empty()) throw std::runtime_error(search.failure());
        start = Clock::now();
        hits = search.after(text, SearchField::Any, 0, PageHits);
        warm.push_back(since(start));
        start = Clock::now();
        search.after(text, SearchField::Any, 0, PageHits + CountedHits);
        counted.push_back(since(start));
        t.hits = hits.size();
        t.indexed = search.mode() == SearchMode::Indexed;
    }
    t.firstMs = median(first);
    t.warmMs = median(warm);
    t.countedMs = median(counted);
    return t;
}

int bench(const Options& o) {
    const bool temporary = o.dir.empty();
    const std::string root =
        temporary ? velloran::bench::makeTempDir("velloran-search-bench") : o.dir;
    fs::create_directories(root);
    int result = 0;
    std::printf("velloran-search-bench: first page of %d hits, median of %d runs; times in ms\n",
                PageHits, o.reps);
    std::printf("load average at the start: %s\n", velloran::bench::loadAverages().c_str());
    for (const int files : o.files) {
        CorpusOptions corpusOptions;
        corpusOptions.files = files;
        const std::string corpus = root + "/corpus-" + std::to_string(files);
        const std::string cat = root + "/catalogue-" + std::to_string(files);
        const auto existing = velloran::bench::existingCorpus(corpus, corpusOptions);
        const auto stats =
            existing ? *existing : velloran::bench::generateCorpus(corpus, corpusOptions);
        fs::create_directories(cat);
        const std::string cd = "cd " + quoted(cat) + " && " + quoted(o.cli);
        const double importMs = timed(cd + " --quiet import " + quoted(corpus) + " 2>/dev/null");
        std::string why;
        const auto prompts = velloran::bench::countRows(cat + "/PROMPTS.sqlite", "PROMPTS", why);
        const double indexMs = timed(cd + " index");
        const auto indexBytes = fs::file_size(cat + "/" + velloran::SearchIndexFileName);
        std::printf("\n%s prompts in %d files (%.0f MB): import %.0f ms, index build %.0f ms "
                    "(%.1f MB)\n",
                    grouped(static_cast<std::uint64_t>(prompts.value_or(0))).c_str(), files,
                    static_cast<double>(stats.bytes) / 1e6, importMs, indexMs,
                    static_cast<double>(indexBytes) / 1e6);
        std::printf("  %-20s %6s %10s %10s %10s %10s %10s %10s %10s %10s\n", "text", "hits",
                    "index 1st", "index warm", "idx +1000", "scan 1st", "scan warm", "scan +1000",
                    "grep -ri", "grep -rci");
        for (const auto& text : o.texts) {
            const PageTime indexed = pageTime(cat, text, o.reps);
            const std::string index = cat + "/" + velloran::SearchIndexFileName;
            fs::rename(index, index + ".aside");
            PageTime scanned;
            try {
                scanned = pageTime(cat, text, o.reps);
            } catch (...) {
                fs::rename(index + ".aside", index);
                throw;
            }
            fs::rename(index + ".aside", index);
            std::vector<double> greps, counts;
            for (int r = 0; r < std::min(o.reps, 3); ++r) {
                greps.push_back(timed(
                    "grep -ri -- " + quoted(text) + " " + quoted(corpus) + " >/dev/null", true));
                counts.push_back(timed(
                    "grep -rci -- " + quoted(text) + " " + quoted(corpus) + " >/dev/null", true));
            }
            std::printf("  %-20s %6zu %10.2f %10.2f %10.2f %10.2f %10.2f %10.2f %10.0f %10.0f\n",
                        text.c_str(), indexed.hits, indexed.firstMs, indexed.warmMs,
                        indexed.countedMs, scanned.firstMs, scanned.warmMs, scanned.countedMs,
                        median(greps), median(counts));
            if (!indexed.indexed || scanned.indexed || indexed.hits != scanned.hits) {
                std::printf("  MISMATCH: the index and the scan disagree on '%s'\n", text.c_str());
                result = 2;
            }
            const bool trigram = text.size() >= 3;
            if (trigram && indexed.firstMs >= GoalMs) {
                std::printf("  MISSED: '%s' took %.2f ms by the index (goal: below %.0f ms)\n",
                            text.c_str(), indexed.firstMs, GoalMs);
                result = std::max(result, 2);
            }
        }
    }
    std::printf("\nload average at the end: %s\n", velloran::bench::loadAverages().c_str());
    if (!o.keep && temporary) {
        std::error_code ec;
        fs::remove_all(root, ec);
    } else {
        std::printf("\nkept     %s\n", root.c_str());
    }
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    return velloran::bench::runHarness<Options>(argc, argv, "velloran-search-bench", usage,
                                                parseArguments, bench);
}
