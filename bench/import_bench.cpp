// velloran-import-bench: times an import of a generated corpus by the command-line program
// against grep reading the same files, side by side, and checks what the import stored.
// Goal: the import takes at most three times grep's time and stays under 128 MB of memory.

#include <fcntl.h>
#include <malloc.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench_tools.h"
#include "corpus.h"

#ifndef VELLORAN_CLI_PATH
// Fallback for a build that does not define the path. It is a bare file name, and bench() hands it
// to access() and execve(), which do not search PATH, so it names a file in the current directory.
#define VELLORAN_CLI_PATH "velloran-catalogue"
#endif

extern char** environ;

namespace {

namespace fs = std::filesystem;
using velloran::bench::cLocaleEnvironment;
using velloran::bench::CorpusOptions;
using velloran::bench::CorpusStats;
using velloran::bench::countLines;
using velloran::bench::countRows;
using velloran::bench::currentEnvironment;
using velloran::bench::describeStatus;
using velloran::bench::findInPath;
using velloran::bench::grouped;
using velloran::bench::lastLine;
using velloran::bench::makeTempDir;
using velloran::bench::median;

constexpr double TimeGoal = 3.0;        // import wall time / grep wall time, at most
constexpr double MemoryGoalMB = 128.0;  // peak resident memory of the import, below
// Divisor for the memory figures, so their MB are binary: 131072 KiB * 1024 / MiB = 128.0. The
// corpus size is printed in decimal MB (bytes / 1e6).
constexpr double MiB = 1024.0 * 1024.0;

struct Options {
    CorpusOptions corpus;
    // At least 1, which parseArguments enforces; the minimum in Series needs a run to look at.
    int reps = 5;
    std::string corpusDir;  // empty: a temporary directory, removed at the end unless --keep
    std::string cli = VELLORAN_CLI_PATH;
    bool keep = false;
};

// One child process, measured from fork to reaping.
struct Run {
    double seconds = 0;     // wall time
    double cpuSeconds = 0;  // user + system time of the child
    long peakRssKiB = 0;    // ru_maxrss of the child: its highest resident set, in KiB
    int status = 0;         // wait status
};

// WEXITSTATUS has a meaning only after a normal exit, so WIFEXITED is tested first. A child ended
// by a signal counts as failed, as do the codes 126 and 127 that runChild uses for its own
// failures.
bool succeeded(const Run& r) { return WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0; }

// Runs the program at argv[0] with stdout and stderr sent to the named files. Everything the
// child needs is prepared before fork, so the child only opens, duplicates and executes. The
// child's ru_maxrss includes the pages it shares with this process at fork, so the harness
// keeps itself small when it starts children.
Run runChild(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             const std::string& outPath, const std::string& errPath) {
    // The pointers borrow the strings of argv and env, which must stay unchanged until execve. The
    // const_cast is there because execve takes char* const[]; it does not write to the strings.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    // execve finds the end of both arrays by a null pointer.
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    // Kept as an array so that sizeof gives its length at compile time; the write below subtracts
    // 1 to leave out the terminating zero.
    static constexpr char ExecFailed[] = "velloran-import-bench: cannot execute the program\n";

    // Started before fork, so the wall time covers creating the process and loading the program as
    // well as its work.
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        // O_TRUNC makes each run replace the output of the one before. After a series the files
        // therefore hold the last run alone, and that is what the checks in bench() read.
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int in = open("/dev/null", O_RDONLY);
        // _exit skips the stdio flush and exit handlers, so text still buffered by the parent at
        // fork is not printed a second time by the child.
        if (out < 0 || err < 0 || in < 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // Returns only on failure. It does no PATH search, which is why bench() resolves grep and
        // true with findInPath first.
        execve(args[0], args.data(), envp.data());
        // Descriptor 2 is the error file by now, so for an import this text becomes the last line
        // that runImport reports.
        ssize_t ignored = write(2, ExecFailed, sizeof ExecFailed - 1);
        (void)ignored;
        _exit(127);
    }
    Run run;
    rusage usage{};
    // wait4 reaps this one child and fills in its own usage. getrusage(RUSAGE_CHILDREN) would give
    // the highest peak among all children reaped so far and mix the import with grep. A signal may
    // interrupt the wait, so EINTR tries again.
    while (wait4(pid, &run.status, 0, &usage) < 0) {
        if (errno != EINTR) throw std::runtime_error(std::string("wait4: ") + std::strerror(errno));
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Whole seconds and microseconds are summed apart, and the microseconds may pass one million:
    // user 1 s 600000 us plus system 0 s 700000 us gives 1 + 1300000 / 1e6 = 2.3 s.
    run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.peakRssKiB = usage.ru_maxrss;
    return run;
}

// The measured runs of one command, with figures worked out from them on demand. The figures need
// at least one run, so bench() skips an empty series in its table and computes the goal only when
// imports were measured.
struct Series {
    std::string label;
    std::vector<Run> runs;

    std::vector<double> seconds() const {
        std::vector<double> v;
        for (const auto& r : runs) v.push_back(r.seconds);
        return v;
    }
    double medianSeconds() const { return median(seconds()); }
    double minSeconds() const {
        auto v = seconds();
        // With no runs, begin() equals end() and there would be nothing to dereference.
        return *std::min_element(v.begin(), v.end());
    }
    double medianCpu() const {
        std::vector<double> v;
        for (const auto& r : runs) v.push_back(r.cpuSeconds);
        return median(v);
    }
    // Takes the highest peak of the runs, not the median, because the memory goal is a ceiling
    // that no run may reach.
    double peakMB() const {
        long peak = 0;
        for (const auto& r : runs) peak = std::max(peak, r.peakRssKiB);
        return static_cast<double>(peak) * 1024.0 / MiB;
    }
};

// Prints to stdout when asked for with code 0 and to stderr otherwise, then gives the code back so
// the call can serve as an exit status.
int usage(int code) {
    std::fprintf(
        code == 0 ? stdout : stderr,
        "usage: velloran-import-bench [options] [CORPUS-DIR]\n"
        "  --files N      template files in the corpus (default 1000)\n"
        "  --lines N      mean lines per file (default 2500)\n"
        "  --seed N       corpus seed (default 1)\n"
        "  --reps N       measured runs of each command, after one warm-up each (default 5)\n"
        "  --corpus DIR   where the corpus lives; reused when its stamp matches the options,\n"
        "                 generated otherwise, and kept (default: a temporary directory)\n"
        "  --cli PATH     the velloran-catalogue program (default: the one built with this tree)\n"
        "  --keep         keep the temporary corpus and the catalogue directory\n"
        "Exit status: 0 when every run succeeded and the goal holds, 2 when the goal or a\n"
        "check fails, 1 on errors.\n");
    return code;
}

// Fills options from the command line over their defaults. On the first argument it cannot accept
// it prints that argument and returns false, leaving the options before it already applied.
bool parseArguments(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        // Parses the value after the current option into target, whatever its integer type. It
        // refuses a missing value, an empty one, trailing characters and numbers below lo: "12x"
        // stops at the x and fails, and "--reps 0" fails against lo = 1.
        auto number = [&](auto& target, long long lo) {
            if (v == nullptr) return false;
            char* end = nullptr;
            long long n = std::strtoll(v, &end, 10);
            if (end == v || *end != '\0' || n < lo) return false;
            target = static_cast<std::remove_reference_t<decltype(target)>>(n);
            // Steps over the value only once it is accepted, so after a bad number argv[i] is
            // still the option and the error message names that.
            ++i;
            return true;
        };
        bool ok = true;
        if (arg == "--files") ok = number(options.corpus.files, 1);
        else if (arg == "--lines") ok = number(options.corpus.linesPerFile, 1);
        else if (arg == "--seed") ok = number(options.corpus.seed, 0);
        else if (arg == "--reps") ok = number(options.reps, 1);
        else if (arg == "--corpus" && v != nullptr) options.corpusDir = argv[++i];
        else if (arg == "--cli" && v != nullptr) options.cli = argv[++i];
        else if (arg == "--keep") options.keep = true;
        else if (!arg.empty() && arg[0] != '-' && options.corpusDir.empty())
            options.corpusDir = arg;
        else ok = false;
        if (!ok) {
            std::fprintf(stderr, "velloran-import-bench: bad argument %s\n", argv[i]);
            return false;
        }
    }
    return true;
}

// Prepares the corpus, runs both commands in turn, then checks the stored data and the goal.
// Returns 0 when all holds, 1 when a run failed and 2 when a check or the goal failed.
int bench(const Options& options) {
    // The corpus: reused when a complete one with the same options is there, generated otherwise.
    const bool tempCorpus = options.corpusDir.empty();
    const std::string corpusDir = tempCorpus ? makeTempDir("velloran-corpus") : options.corpusDir;
    CorpusStats stats;
    if (auto existing = velloran::bench::existingCorpus(corpusDir, options.corpus)) {
        stats = *existing;
        std::printf("corpus   %s (reused)\n", corpusDir.c_str());
    } else {
        // This time is printed for information and plays no part in the comparison.
        auto start = std::chrono::steady_clock::now();
        stats = velloran::bench::generateCorpus(corpusDir, options.corpus);
        double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("corpus   %s (generated in %.2f s)\n", corpusDir.c_str(), took);
    }
    malloc_trim(0);  // children start with what this process holds (see runChild)
    std::printf(
        "         %d files, %.1f MB, %s lines, %s prompt lines (%s prompts to store), seed %llu\n",
        stats.files, static_cast<double>(stats.bytes) / 1e6, grouped(stats.lines).c_str(),
        grouped(stats.promptLines).c_str(), grouped(stats.expectedPrompts).c_str(),
        static_cast<unsigned long long>(options.corpus.seed));

    // Every import, the warm-up included, writes to this one catalogue. The row counts at the end
    // therefore also show that importing the same files again adds no duplicates.
    const std::string work = makeTempDir("velloran-bench");
    const std::string grepOut = work + "/grep.out";
    const std::string importErr = work + "/import.err";
    const std::string grepPath = findInPath("grep");
    // The arguments go to execve without a shell, so spaces in paths and the parenthesis in the
    // pattern need no quoting. In grep's basic expressions an unescaped ( is an ordinary
    // character.
    const std::vector<std::string> importCmd{options.cli, "-C", work, "import", corpusDir + "/"};
    const std::vector<std::string> grepCmd{grepPath, "-n", "-r", "#PROMPT(", corpusDir};
    const auto env = currentEnvironment();
    const auto grepEnv = cLocaleEnvironment();
    // A missing program is not an error: the imports and the checks on them are left out, and grep
    // is still measured.
    const bool haveCli = access(options.cli.c_str(), X_OK) == 0;

    // Memory baseline: a program that does next to nothing shows how much of a child's peak comes
    // from being started from this process.
    Run floor = runChild({findInPath("true")}, env, "/dev/null", "/dev/null");
    std::printf("import   %s -C %s import %s/\n", options.cli.c_str(), work.c_str(),
                corpusDir.c_str());
    std::printf("grep     LC_ALL=C %s -n -r '#PROMPT(' %s > %s\n", grepPath.c_str(),
                corpusDir.c_str(), grepOut.c_str());
    std::printf("runs     %d of each, alternating, after one warm-up each\n\n", options.reps);
    // Shows the header before the long runs even when stdout is a pipe or a file and therefore
    // fully buffered.
    std::fflush(stdout);

    int result = 0;
    Series imports{"import", {}};
    Series greps{"grep -n -r", {}};
    if (!haveCli) {
        std::printf("note: no executable at %s; only grep is measured (build velloran-catalogue or "
                    "pass --cli)\n\n",
                    options.cli.c_str());
    }
    // Records a run only if it succeeded, so the medians never mix in the short time of an import
    // that broke off.
    auto runImport = [&]() -> bool {
        Run r = runChild(importCmd, env, "/dev/null", importErr);
        if (!succeeded(r)) {
            std::fprintf(stderr, "velloran-import-bench: the import failed (%s): %s\n",
                         describeStatus(r.status).c_str(), lastLine(importErr).c_str());
            return false;
        }
        imports.runs.push_back(r);
        return true;
    };
    // Keeps grep's output in a file, since the check afterwards counts its lines.
    auto runGrep = [&]() -> bool {
        Run r = runChild(grepCmd, grepEnv, grepOut, "/dev/null");
        // grep exits 1 when nothing matches; only 2 and signals are failures.
        if (!(WIFEXITED(r.status) && WEXITSTATUS(r.status) <= 1)) {
            std::fprintf(stderr, "velloran-import-bench: grep failed (%s)\n",
                         describeStatus(r.status).c_str());
            return false;
        }
        greps.runs.push_back(r);
        return true;
    };

    // Warm-up with the same commands, so the file cache is filled before anything counts. Without
    // the program the left side is true at once and grep runs alone; a failed import stops before
    // grep.
    bool ok = (!haveCli || runImport()) && runGrep();
    // Drops the warm-up, leaving exactly options.reps runs in each measured series.
    imports.runs.clear();
    greps.runs.clear();
    // Taking turns spreads a slow phase of the machine over both commands instead of charging it
    // to one. The first failure ends the loop.
    for (int i = 0; ok && i < options.reps; ++i) ok = (!haveCli || runImport()) && runGrep();
    if (!ok) result = 1;

    if (ok) {
        std::printf("%-12s %10s %10s %10s %12s\n", "", "median s", "min s", "cpu s", "peak RSS MB");
        for (const Series* s : {&imports, &greps}) {
            if (s->runs.empty()) continue;
            std::printf("%-12s %10.3f %10.3f %10.3f %12.1f\n", s->label.c_str(), s->medianSeconds(),
                        s->minSeconds(), s->medianCpu(), s->peakMB());
        }
        std::printf("(a child that only runs `true` peaks at %.1f MB here)\n\n",
                    static_cast<double>(floor.peakRssKiB) * 1024.0 / MiB);

        // Checks: grep found every prompt line; the catalogue holds what the corpus implies.
        std::uint64_t found = countLines(grepOut);
        bool grepRight = found == stats.promptLines;
        std::printf("check    grep printed %s lines (%s expected): %s\n", grouped(found).c_str(),
                    grouped(stats.promptLines).c_str(), grepRight ? "ok" : "MISMATCH");
        if (!grepRight) result = 2;

        if (haveCli) {
            std::string message = lastLine(importErr);
            if (!message.empty()) std::printf("import   said: %s\n", message.c_str());
            std::string why;
            // Both counts are needed for the comparison; if either cannot be had, the reason in
            // why is printed and the result is 2.
            auto templates = countRows(fs::path(work) / "TEMPLATE.sqlite", "TEMPLATE", why);
            auto prompts = countRows(fs::path(work) / "PROMPTS.sqlite", "PROMPTS", why);
            if (templates && prompts) {
                bool right = *templates == stats.files &&
                             static_cast<std::uint64_t>(*prompts) == stats.expectedPrompts;
                std::printf("check    catalogue holds %s templates (%s expected), %s prompts (%s "
                            "expected): %s\n",
                            grouped(static_cast<std::uint64_t>(*templates)).c_str(),
                            grouped(static_cast<std::uint64_t>(stats.files)).c_str(),
                            grouped(static_cast<std::uint64_t>(*prompts)).c_str(),
                            grouped(stats.expectedPrompts).c_str(), right ? "ok" : "MISMATCH");
                if (!right) result = 2;
            } else {
                std::printf("check    catalogue not read: %s\n", why.c_str());
                result = 2;
            }

            // Medians of 6.0 s and 2.5 s give 2.40, which holds. The limits differ at the edge: a
            // ratio of exactly 3.0 still holds, while a peak of exactly 128.0 MB misses.
            double ratio = imports.medianSeconds() / greps.medianSeconds();
            double peak = imports.peakMB();
            bool fastEnough = ratio <= TimeGoal;
            bool smallEnough = peak < MemoryGoalMB;
            std::printf("\ngoal     import / grep (median wall) = %.2f  (at most %.1f): %s\n",
                        ratio, TimeGoal, fastEnough ? "holds" : "MISSED");
            std::printf("goal     import peak RSS = %.1f MB  (below %.0f MB): %s\n", peak,
                        MemoryGoalMB, smallEnough ? "holds" : "MISSED");
            if (!fastEnough || !smallEnough) result = std::max(result, 2);
        }
    }

    // With an error code remove_all does not throw, so a failed cleanup leaves the result as it
    // is.
    std::error_code ec;
    if (options.keep) {
        std::printf("\nkept     %s and %s\n", corpusDir.c_str(), work.c_str());
    } else {
        fs::remove_all(work, ec);
        // A directory named by the user is never removed, with or without --keep.
        if (tempCorpus) fs::remove_all(corpusDir, ec);
    }
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    return velloran::bench::runHarness<Options>(argc, argv, "velloran-import-bench", usage,
                                                parseArguments, bench);
}
