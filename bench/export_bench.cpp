// velloran-export-bench: times `velloran-catalogue export` of the catalogue an import of a
// generated corpus leaves, against the sqlite3 shell reading the same rows in the same three
// passes (the templates with their prompt counts in file order; every template's prompts in
// symbol order; every prompt in symbol order with its template's file), side by side.
// Goal: the export takes at most 1.2 times as long as the shell, and its anonymous memory stays
// below 64 MB whatever the catalogue's size.

#include <fcntl.h>
#include <malloc.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench_tools.h"
#include "corpus.h"

#ifndef VELLORAN_CLI_PATH
// Used when the build does not define the path; --cli replaces either value at run time.
#define VELLORAN_CLI_PATH "velloran-catalogue"
#endif

// POSIX leaves this declaration to the program. runChild hands it to execve so that the measured
// programs inherit this process's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using velloran::bench::CorpusOptions;
using velloran::bench::CorpusStats;
using velloran::bench::countLines;
using velloran::bench::countRows;
using velloran::bench::describeStatus;
using velloran::bench::findInPath;
using velloran::bench::grouped;
using velloran::bench::makeTempDir;
using velloran::bench::median;

constexpr double TimeGoal = 1.2;     // export wall time / the shell's, at most
constexpr double AnonGoalMB = 64.0;  // highest anonymous memory of the export, below
constexpr const char* CatalogueStamp =
    ".velloran-export-bench";  // the corpus stamp it was made from

// The three passes of the export, as the shell runs them, in one read transaction.
const std::vector<std::string> ShellPasses{
    "ATTACH 'PROMPTS.sqlite' AS p",
    "BEGIN",
    "SELECT t.TEMPLATEID, t.TEMPLATEFILE, t.TEMPLATENAME, (SELECT count(*) FROM PROMPTS x "
    "WHERE x.TEMPLATEFILEID = t.TEMPLATEID) FROM TEMPLATE t ORDER BY t.TEMPLATEFILE, t.rowid",
    "SELECT t.TEMPLATEID, t.TEMPLATEFILE, t.TEMPLATENAME, x.LINENUMBER, x.PROMPTSYMBOL, "
    "x.PROMPTNAME, "
    "x.PROMPTTYPE FROM TEMPLATE t JOIN PROMPTS x ON x.TEMPLATEFILEID = t.TEMPLATEID "
    "ORDER BY t.TEMPLATEFILE, t.rowid, x.PROMPTSYMBOL, x.rowid",
    "SELECT x.TEMPLATEFILEID, x.LINENUMBER, x.PROMPTSYMBOL, x.PROMPTNAME, x.PROMPTTYPE, "
    "t.TEMPLATEFILE "
    "FROM PROMPTS x LEFT JOIN TEMPLATE t ON t.TEMPLATEID = x.TEMPLATEFILEID ORDER BY "
    "x.PROMPTSYMBOL, x.rowid",
    "COMMIT",
};

// Filled by parseArguments and read-only in bench. The empty defaults of the two directories carry
// meaning: bench tests for them to decide whether it creates, and later removes, a temporary
// directory.
struct Options {
    CorpusOptions corpus;
    int reps = 5;
    std::string corpusDir;  // empty: a temporary directory, removed at the end unless --keep
    std::string workDir;    // empty: a temporary directory, removed at the end unless --keep
    std::string cli = VELLORAN_CLI_PATH;
    bool keep = false;
};

// One child process, measured from fork to reaping.
struct Run {
    double seconds = 0;     // wall time
    double cpuSeconds = 0;  // user + system time of the child
    long peakRssKiB = 0;    // ru_maxrss: the highest resident set, mapped file pages included
    long peakAnonKiB = 0;   // the highest RssAnon seen while it ran (sampled every few ms)
    int status = 0;         // wait status
};

// The exit code has meaning only after a normal exit, so WIFEXITED comes first; a child killed by
// a signal counts as failed.
bool succeeded(const Run& r) { return WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0; }

// RssAnon of a running process in KiB, or 0 once it is gone.
long anonKiB(pid_t pid) {
    // The kernel generates this file afresh at each open, so every sample opens it again.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // rfind with position 0 is a prefix test, and 8 is the length of "RssAnon:". atol skips
        // the padding and stops at the unit, so "RssAnon:     5120 kB" gives 5120.
        if (line.rfind("RssAnon:", 0) == 0) return std::atol(line.c_str() + 8);
    }
    // A zero sample does no harm, because the caller keeps the maximum of all samples.
    return 0;
}

// Runs argv in `cwd` with stdout and stderr sent to the named files, sampling its anonymous
// memory until it ends. Everything the child needs is prepared before fork.
Run runChild(const std::vector<std::string>& argv, const std::string& cwd,
             const std::string& outPath, const std::string& errPath) {
    // execve wants a null-terminated array of non-const pointers. These point into the caller's
    // strings, which therefore must stay alive and unchanged until the child has started.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    static constexpr char ExecFailed[] = "velloran-export-bench: cannot execute the program\n";

    // The clock starts before fork, so process creation and program loading are part of the wall
    // time for both commands alike.
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        // The files are opened before chdir, so relative output names refer to the parent's
        // directory and not to cwd. O_TRUNC discards the previous run's output, so what is read
        // afterwards belongs to the latest run.
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = open("/dev/null", O_RDONLY);
        // _exit skips the exit handlers and stdio flushing of the copied parent image, which would
        // otherwise print the parent's buffered text a second time. The codes 126 and 127 follow
        // the shell's convention for a command that could not be run or was not found.
        if (out < 0 || err < 0 || in < 0 || chdir(cwd.c_str()) != 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // execve does no PATH search, so argv[0] has to be a path; bench looks up sqlite3 with
        // findInPath for this reason. It returns only on failure, and the message then lands in
        // the error file, where lastLine picks it up.
        execve(args[0], args.data(), environ);
        const ssize_t ignored = write(2, ExecFailed, sizeof ExecFailed - 1);
        (void)ignored;
        _exit(127);
    }
    Run run;
    // A second thread samples the child's memory while this one waits for it, so the wall time
    // is taken when the child ends, not at the next sample.
    std::atomic<bool> ended{false};
    // Only this thread writes peakAnonKiB, while the waiting thread writes the separate member
    // status. The peak is read only after join, so the sampler needs no lock on run.
    std::thread sampler([&] {
        while (!ended.load()) {
            run.peakAnonKiB = std::max(run.peakAnonKiB, anonKiB(pid));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    rusage usage{};
    int rc;
    // A signal delivered to this process can interrupt the wait without the child having ended, so
    // EINTR repeats the call. wait4 is used because it returns the resource usage of this one
    // child together with its status.
    while ((rc = static_cast<int>(wait4(pid, &run.status, 0, &usage))) < 0 && errno == EINTR) {}
    // Taken before the sampler is told to stop, because join may wait for a sleep of about 5 ms
    // that must not count towards the child's time.
    const auto end = std::chrono::steady_clock::now();
    ended = true;
    // The join has to precede the throw below: destroying a thread that is still joinable
    // terminates the program.
    sampler.join();
    if (rc < 0) throw std::runtime_error(std::string("wait4: ") + std::strerror(errno));
    run.seconds = std::chrono::duration<double>(end - start).count();
    // User and system time are added field by field, then the microseconds are scaled. For
    // example, 1 s 250000 us of user time and 0 s 500000 us of system time give 1.75. The sum can
    // exceed the wall time when the child uses several threads.
    run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // Linux reports ru_maxrss in KiB, so no conversion is needed here.
    run.peakRssKiB = usage.ru_maxrss;
    return run;
}

// A file that cannot be opened gives an empty string, not an error. The stamp comparison in bench
// uses this for a work directory without a stamp.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Finds the message to quote when a child fails. Blank lines are skipped, so a trailing empty line
// does not hide the text; a missing or empty file gives an empty string.
std::string lastLine(const std::string& path) {
    std::istringstream in(readAll(path));
    std::string line, last;
    while (std::getline(in, line)) {
        if (!line.empty()) last = line;
    }
    return last;
}

// Whether the file holds `text`, read a block at a time.
bool fileHolds(const fs::path& path, const std::string& text) {
    std::ifstream in(path, std::ios::binary);
    std::string window;
    std::vector<char> buffer(1 << 20);
    // The final block is usually shorter than the buffer, which makes read report failure although
    // bytes arrived; the gcount test lets that block be searched too.
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
        window.append(buffer.data(), static_cast<std::size_t>(in.gcount()));
        if (window.find(text) != std::string::npos) return true;
        // The last text.size() bytes are kept so that a match cut by a block boundary is still
        // found. With a text of 10 bytes of which 6 end one block, those 6 remain in the window
        // and meet the other 4 after the next append. The window thus never grows past one block
        // plus the length of the text.
        window.erase(0, window.size() > text.size() ? window.size() - text.size() : 0);
    }
    return false;
}

// The measured runs of one command, in the order they ran. Times are summarised by median or
// minimum, while memory takes the highest value of all runs, since the memory goal is a ceiling.
struct Series {
    std::string label;
    std::vector<Run> runs;

    double medianSeconds() const {
        std::vector<double> v;
        for (const auto& r : runs) v.push_back(r.seconds);
        return median(v);
    }
    double minSeconds() const {
        // Needs at least one run, as front() on an empty vector is undefined; bench skips an empty
        // series before printing its row.
        double best = runs.front().seconds;
        for (const auto& r : runs) best = std::min(best, r.seconds);
        return best;
    }
    double medianCpu() const {
        std::vector<double> v;
        for (const auto& r : runs) v.push_back(r.cpuSeconds);
        return median(v);
    }
    double peakMB() const {
        long peak = 0;
        for (const auto& r : runs) peak = std::max(peak, r.peakRssKiB);
        return static_cast<double>(peak) / 1024.0;
    }
    double anonMB() const {
        long peak = 0;
        for (const auto& r : runs) peak = std::max(peak, r.peakAnonKiB);
        // Dividing KiB by 1024 gives units of 1048576 bytes, so the goal of 64 corresponds to
        // 65536 KiB. The corpus size, in contrast, is printed in units of 1e6 bytes.
        return static_cast<double>(peak) / 1024.0;
    }
};

int usage(int code) {
    std::fprintf(
        code == 0 ? stdout : stderr,
        "usage: velloran-export-bench [options]\n"
        "  --files N      template files in the corpus (default 1000)\n"
        "  --lines N      mean lines per file (default 2500)\n"
        "  --seed N       corpus seed (default 1)\n"
        "  --reps N       measured runs of each command, after one warm-up each (default 5)\n"
        "  --corpus DIR   where the corpus lives; reused when its stamp matches the options,\n"
        "                 generated otherwise, and kept (default: a temporary directory)\n"
        "  --work DIR     where the catalogue lives; reused when it was imported from the same\n"
        "                 corpus, imported otherwise, and kept (default: a temporary directory)\n"
        "  --cli PATH     the velloran-catalogue program (default: the one built with this tree)\n"
        "  --keep         keep the temporary corpus and catalogue\n"
        "Exit status: 0 when every run succeeded and the goal holds, 2 when the goal or a\n"
        "check fails, 1 on errors.\n");
    return code;
}

// Later options override earlier ones, and parsing stops at the first bad argument, leaving the
// options before it already stored.
bool parseArguments(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        // Generic over the target so that one lambda serves the int and the 64-bit fields. It
        // steps past the value only on success, so after a failure argv[i] is still the option's
        // name, which is what the error message prints.
        auto number = [&](auto& target, long long lo) {
            if (v == nullptr) return false;
            char* end = nullptr;
            const long long n = std::strtoll(v, &end, 10);
            // The whole value must be a number: "12x" leaves end at the 'x' and an empty value
            // leaves end at the start, and both are refused. A value below lo is refused too, so
            // --reps 0 fails and a successful bench has at least one measured export.
            if (end == v || *end != '\0' || n < lo) return false;
            target = static_cast<std::remove_reference_t<decltype(target)>>(n);
            ++i;
            return true;
        };
        bool ok = true;
        if (arg == "--files") ok = number(options.corpus.files, 1);
        else if (arg == "--lines") ok = number(options.corpus.linesPerFile, 1);
        else if (arg == "--seed") ok = number(options.corpus.seed, 0);
        else if (arg == "--reps") ok = number(options.reps, 1);
        else if (arg == "--corpus" && v != nullptr) options.corpusDir = argv[++i];
        else if (arg == "--work" && v != nullptr) options.workDir = argv[++i];
        else if (arg == "--cli" && v != nullptr) options.cli = argv[++i];
        else if (arg == "--keep") options.keep = true;
        else ok = false;
        if (!ok) {
            std::fprintf(stderr, "velloran-export-bench: bad argument %s\n", argv[i]);
            return false;
        }
    }
    return true;
}

// Prepares corpus and catalogue, runs both commands, then checks their output before judging the
// goals. The result is 1 when a command fails and 2 when a check or goal fails; a later check
// never lowers it.
int bench(const Options& options) {
    if (access(options.cli.c_str(), X_OK) != 0) {
        std::fprintf(
            stderr,
            "velloran-export-bench: no executable at %s (build velloran-catalogue or pass --cli)\n",
            options.cli.c_str());
        return 1;
    }
    const bool tempCorpus = options.corpusDir.empty();
    const std::string corpusDir = tempCorpus ? makeTempDir("velloran-corpus") : options.corpusDir;
    CorpusStats stats;
    // A new temporary directory holds no stamp, so it always takes the generating branch. Either
    // way stats describes the files on disk, and the checks further down depend on that.
    if (auto existing = velloran::bench::existingCorpus(corpusDir, options.corpus)) {
        stats = *existing;
        std::printf("corpus   %s (reused)\n", corpusDir.c_str());
    } else {
        stats = velloran::bench::generateCorpus(corpusDir, options.corpus);
        std::printf("corpus   %s (generated)\n", corpusDir.c_str());
    }
    std::printf("         %d files, %.1f MB, %s prompts to store\n", stats.files,
                static_cast<double>(stats.bytes) / 1e6, grouped(stats.expectedPrompts).c_str());

    // The catalogue: imported once, and reused while it comes from the same corpus.
    const bool tempWork = options.workDir.empty();
    const std::string work = tempWork ? makeTempDir("velloran-export-bench") : options.workDir;
    fs::create_directories(work);
    // Read only after the corpus is in place, so it describes the corpus about to be imported.
    // Comparing the full text means that a change in any option or figure recorded there forces a
    // new import.
    const std::string corpusStamp = readAll(fs::path(corpusDir) / velloran::bench::CorpusStampName);
    const fs::path stampPath = fs::path(work) / CatalogueStamp;
    if (fs::exists(fs::path(work) / "PROMPTS.sqlite") && readAll(stampPath) == corpusStamp) {
        std::printf("catalogue %s (reused)\n", work.c_str());
    } else {
        // The old stamp goes first. If the import then fails or is interrupted, the directory has
        // no stamp claiming that its catalogue matches the corpus, and the next run imports again.
        fs::remove(stampPath);
        const Run import =
            runChild({options.cli, "-C", work, "import", fs::absolute(corpusDir).string() + "/"},
                     work, "/dev/null", work + "/import.err");
        if (!succeeded(import)) {
            std::fprintf(stderr, "velloran-export-bench: the import failed (%s): %s\n",
                         describeStatus(import.status).c_str(),
                         lastLine(work + "/import.err").c_str());
            return 1;
        }
        // Written only after a successful import, which is what makes the stamp usable as proof of
        // a complete catalogue.
        std::ofstream(stampPath, std::ios::binary) << corpusStamp;
        std::printf("catalogue %s (imported in %.2f s)\n", work.c_str(), import.seconds);
    }
    // Gives freed heap pages back to the system. Between fork and execve the child still shares
    // this process's anonymous memory, and a sample taken then would count it towards the export's
    // peak.
    malloc_trim(0);

    const std::string document = work + "/export.html";
    const std::string shellOut = work + "/shell.csv";
    const std::string shell = findInPath("sqlite3");
    // The database name here and the one in the ATTACH statement are relative, and resolve because
    // runChild starts the shell in the work directory. Each statement is its own argument, and the
    // shell executes them in order within one process.
    std::vector<std::string> shellCmd{shell, "-csv", "TEMPLATE.sqlite"};
    shellCmd.insert(shellCmd.end(), ShellPasses.begin(), ShellPasses.end());
    const std::vector<std::string> exportCmd{options.cli, "-C",       work,
                                             "export",    "--output", document};
    std::printf("export   %s -C %s export --output %s\n", options.cli.c_str(), work.c_str(),
                document.c_str());
    if (!shell.empty())
        std::printf("sqlite3  %s -csv TEMPLATE.sqlite <the three passes> > %s\n", shell.c_str(),
                    shellOut.c_str());
    else
        std::printf(
            "note: no sqlite3 on the PATH (Debian package sqlite3); only the export is measured\n");
    std::printf("runs     %d of each, alternating, after one warm-up each\n\n", options.reps);
    // Shows the plan before the long silent runs even when stdout is a pipe or a file, and leaves
    // no buffered text for fork to copy.
    std::fflush(stdout);

    Series exports{"export", {}};
    Series shells{"sqlite3 -csv", {}};
    // Appends to the series only on success, so a failed run never enters the medians. The false
    // it returns stops the loop below.
    auto runExport = [&] {
        const Run r = runChild(exportCmd, work, "/dev/null", work + "/export.err");
        if (!succeeded(r)) {
            std::fprintf(stderr, "velloran-export-bench: the export failed (%s): %s\n",
                         describeStatus(r.status).c_str(), lastLine(work + "/export.err").c_str());
            return false;
        }
        exports.runs.push_back(r);
        return true;
    };
    auto runShell = [&] {
        // A missing shell counts as success, which lets the export be measured alone; shells.runs
        // then stays empty and the ratio goal is left out.
        if (shell.empty()) return true;
        const Run r = runChild(shellCmd, work, shellOut, work + "/shell.err");
        if (!succeeded(r)) {
            std::fprintf(stderr, "velloran-export-bench: sqlite3 failed (%s): %s\n",
                         describeStatus(r.status).c_str(), lastLine(work + "/shell.err").c_str());
            return false;
        }
        shells.runs.push_back(r);
        return true;
    };
    // The warm-up brings the data files into the page cache, so the first measured run is not
    // charged for reading the disk. Its runs are dropped by the two clear calls.
    bool ok = runExport() && runShell();
    exports.runs.clear();
    shells.runs.clear();
    // Export and shell alternate so that a slow drift of the machine's speed affects both series
    // about equally. The first failure ends the loop, and the whole benchmark then returns 1
    // without a table.
    for (int i = 0; ok && i < options.reps; ++i) ok = runExport() && runShell();

    int result = 0;
    if (ok) {
        std::printf("%-14s %10s %10s %10s %13s %13s\n", "", "median s", "min s", "cpu s",
                    "peak RSS MB", "RssAnon MB");
        for (const Series* s : {&exports, &shells}) {
            if (s->runs.empty()) continue;
            std::printf("%-14s %10.3f %10.3f %10.3f %13.1f %13.1f\n", s->label.c_str(),
                        s->medianSeconds(), s->minSeconds(), s->medianCpu(), s->peakMB(),
                        s->anonMB());
        }
        std::printf(
            "(the resident set counts the data files' pages mapped for reading, which the system\n"
            "may reclaim; RssAnon is the highest anonymous memory seen, sampled every 5 ms)\n\n");

        // Checks: the catalogue holds what the corpus implies, the document says so, and the
        // shell printed a line for every template and two for every prompt.
        std::string why;
        // Both counts come from the database files themselves, independently of what the export
        // wrote, so they can serve as the reference for the next two checks.
        const auto templates = countRows(fs::path(work) / "TEMPLATE.sqlite", "TEMPLATE", why);
        const auto prompts = countRows(fs::path(work) / "PROMPTS.sqlite", "PROMPTS", why);
        if (!templates || !prompts) {
            std::printf("check    catalogue not read: %s\n", why.c_str());
            result = 2;
        } else {
            const bool right = *templates == stats.files &&
                               static_cast<std::uint64_t>(*prompts) == stats.expectedPrompts;
            std::printf("check    catalogue holds %s templates, %s prompts: %s\n",
                        grouped(static_cast<std::uint64_t>(*templates)).c_str(),
                        grouped(static_cast<std::uint64_t>(*prompts)).c_str(),
                        right ? "ok" : "MISMATCH");
            // Plain digits without grouping, because the text is searched byte for byte in the
            // document: 1000 templates and 98000 prompts look for "1000 templates, 98000
            // prompts.".
            const std::string totals = std::to_string(*templates) + " templates, " +
                                       std::to_string(*prompts) + " prompts.";
            const bool said = fileHolds(document, totals);
            std::printf("check    the document says \"%s\": %s\n", totals.c_str(),
                        said ? "ok" : "MISMATCH");
            bool lines = true;
            if (!shell.empty()) {
                // The first pass prints one row per template, and the second and third one row per
                // prompt each. With 1000 templates and 98000 prompts that makes 1000 + 2 * 98000 =
                // 197000 lines. The CSV has no header row to add.
                const std::uint64_t expected =
                    static_cast<std::uint64_t>(*templates + 2 * *prompts);
                const std::uint64_t printed = countLines(shellOut);
                lines = printed == expected;
                std::printf("check    sqlite3 printed %s lines (%s expected): %s\n",
                            grouped(printed).c_str(), grouped(expected).c_str(),
                            lines ? "ok" : "MISMATCH");
            }
            if (!right || !said || !lines) result = 2;
        }

        const double anon = exports.anonMB();
        const bool smallEnough = anon < AnonGoalMB;
        std::printf("\n");
        if (!shells.runs.empty()) {
            // Medians keep a single disturbed run from deciding the goal. An export median of 1.5
            // s against 1.0 s gives 1.50 and misses, while 1.1 s against 1.0 s gives 1.10 and
            // holds; exactly 1.2 still holds.
            const double ratio = exports.medianSeconds() / shells.medianSeconds();
            const bool fastEnough = ratio <= TimeGoal;
            std::printf("goal     export / sqlite3 (median wall) = %.2f  (at most %.1f): %s\n",
                        ratio, TimeGoal, fastEnough ? "holds" : "MISSED");
            if (!fastEnough) result = std::max(result, 2);
        }
        std::printf("goal     export RssAnon = %.1f MB  (below %.0f MB): %s\n", anon, AnonGoalMB,
                    smallEnough ? "holds" : "MISSED");
        if (!smallEnough) result = std::max(result, 2);
    } else {
        result = 1;
    }

    // Cleanup errors go into ec and are not examined, so a directory that cannot be removed does
    // not change the benchmark's result.
    std::error_code ec;
    std::string kept;
    // Directories named by the user are always listed as kept, and temporary ones only with
    // --keep. The removal below tests the same flags, so a user's directory is never deleted.
    if (!tempCorpus || options.keep) kept += " " + corpusDir;
    if (!tempWork || options.keep) kept += " " + work;
    if (!kept.empty()) std::printf("\nkept    %s\n", kept.c_str());
    if (!options.keep) {
        if (tempWork) fs::remove_all(work, ec);
        if (tempCorpus) fs::remove_all(corpusDir, ec);
    }
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    // Supplies the usage text, the parser and the benchmark body to the shared harness. Exceptions
    // thrown by runChild or generateCorpus are not caught in bench and pass through to it.
    return velloran::bench::runHarness<Options>(argc, argv, "velloran-export-bench", usage,
                                                parseArguments, bench);
}
