// velloran-update-bench: times `velloran-catalogue import` as whole processes after small
// changes to an imported corpus (nothing changed, one template edited, one file added at the
// front, the same removed again), each next to `import --full` of the same corpus, and checks
// after each that the catalogue holds what a whole import stores. The load of the machine is
// printed beside each figure.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bench_tools.h"
#include "corpus.h"

#ifndef VELLORAN_CLI_PATH
#define VELLORAN_CLI_PATH "velloran-catalogue"
#endif

namespace {

namespace fs = std::filesystem;
using velloran::bench::CorpusOptions;
using velloran::bench::countRows;
using velloran::bench::grouped;
using velloran::bench::median;

struct Options {
    CorpusOptions corpus;
    int reps = 5;
    std::string corpusDir;  // the corpus is changed and put back: a directory of this bench's
    std::string cli = VELLORAN_CLI_PATH;
};

// Runs a command with its output thrown away; its wall time in seconds, or throws.
double timed(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        if (null < 0) _exit(126);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(argv[0] + std::string(" ") + argv[3] +
                                 " failed: " + velloran::bench::describeStatus(status));
    return seconds;
}

std::string load() {
    std::ifstream in("/proc/loadavg");
    std::string one;
    in >> one;
    return one.empty() ? "?" : one;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeAll(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

int usage(int code) {
    std::fprintf(code == 0 ? stdout : stderr,
                 "usage: velloran-update-bench [options] CORPUS-DIR\n"
                 "  --files N      template files in the corpus (default 1000)\n"
                 "  --lines N      mean lines per file (default 2500)\n"
                 "  --seed N       corpus seed (default 1)\n"
                 "  --reps N       measured runs of each change (default 5)\n"
                 "  --cli PATH     the velloran-catalogue program\n"
                 "CORPUS-DIR is generated when it holds no corpus of these options, reused\n"
                 "otherwise; its files are changed and put back while the bench runs.\n");
    return code;
}

bool parseArguments(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        auto number = [&](auto& target) {
            if (v == nullptr) return false;
            char* end = nullptr;
            const long long n = std::strtoll(v, &end, 10);
            if (end == v || *end != '\0' || n < 1) return false;
            target = static_cast<std::remove_reference_t<decltype(target)>>(n);
            ++i;
            return true;
        };
        bool ok = true;
        if (arg == "--files") ok = number(options.corpus.files);
        else if (arg == "--lines") ok = number(options.corpus.linesPerFile);
        else if (arg == "--seed") ok = number(options.corpus.seed);
        else if (arg == "--reps") ok = number(options.reps);
        else if (arg == "--cli" && v != nullptr) options.cli = argv[++i];
        else if (!arg.empty() && arg[0] != '-' && options.corpusDir.empty())
            options.corpusDir = arg;
        else ok = false;
        if (!ok) return false;
    }
    return !options.corpusDir.empty();
}

int bench(const Options& options) {
    const std::string corpus = options.corpusDir;
    auto stats = velloran::bench::existingCorpus(corpus, options.corpus);
    if (!stats) stats = velloran::bench::generateCorpus(corpus, options.corpus);
    std::printf("corpus   %s: %d files, %.1f MB, %s prompts to store\n", corpus.c_str(),
                stats->files, static_cast<double>(stats->bytes) / 1e6,
                grouped(stats->expectedPrompts).c_str());
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(corpus)) {
        const std::string name = e.path().filename().string();
        if (name.front() != '.') names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    const std::string work = velloran::bench::makeTempDir("velloran-update-bench");
    const std::vector<std::string> import{options.cli, "-C", work, "import", corpus + "/"};
    const std::vector<std::string> full{options.cli, "-C", work, "import", "--full", corpus + "/"};
    const std::string edited = corpus + "/" + names[names.size() / 2];
    const std::string original = readAll(edited);
    // Sorts before every generated name (bytewise), so that every template after it is
    // renumbered.
    const std::string front = corpus + "/!front.tpl";
    const std::string frontText = "#TEMPLATE(FRONT,'at the front')\n#PROMPT('Front',@s20),%Front\n";

    int failures = 0;
    auto check = [&](const char* what, std::int64_t prompts) {
        std::string why;
        const auto stored = countRows(work + "/PROMPTS.sqlite", "PROMPTS", why);
        if (!stored || *stored != prompts) {
            std::printf("check    after %s: %s prompts stored, %s expected: FAILED %s\n", what,
                        stored ? grouped(static_cast<std::uint64_t>(*stored)).c_str() : "no",
                        grouped(static_cast<std::uint64_t>(prompts)).c_str(), why.c_str());
            ++failures;
        }
    };
    const auto expected = static_cast<std::int64_t>(stats->expectedPrompts);
    timed(full);  // the catalogue and its record, and the page cache warm

    struct Figure {
        std::string what;
        std::vector<double> change, whole;
        std::string loads;
    };
    std::vector<Figure> figures;
    auto measure = [&](const std::string& what, auto&& change, auto&& undo, std::int64_t stored) {
        Figure f{what, {}, {}, {}};
        for (int i = 0; i < options.reps; ++i) {
            change();
            f.loads += (i == 0 ? "" : " ") + load();
            f.change.push_back(timed(import));
            check(what.c_str(), stored);
            // The whole import of the same files, which also puts the record back for the next
            // run of the change.
            f.whole.push_back(timed(full));
            undo();
            timed(import);
            check("putting it back", expected);
        }
        figures.push_back(f);
    };
    const std::string added = original + "#PROMPT('Added by the bench',@s20),%BenchAddedPrompt\n";
    measure(
        "nothing changed", [] {}, [] {}, expected);
    measure(
        "one template edited (a prompt added)", [&] { writeAll(edited, added); },
        [&] { writeAll(edited, original); }, expected + 1);
    measure(
        "one file added at the front", [&] { writeAll(front, frontText); },
        [&] { fs::remove(front); }, expected + 1);
    // The set with the front file is the one put back between runs here.
    writeAll(front, frontText);
    timed(full);
    {
        const std::int64_t withFront = expected + 1;
        Figure f{"one file removed at the front", {}, {}, {}};
        for (int i = 0; i < options.reps; ++i) {
            fs::remove(front);
            f.loads += (i == 0 ? "" : " ") + load();
            f.change.push_back(timed(import));
            check("removing the front file", expected);
            f.whole.push_back(timed(full));
            writeAll(front, frontText);
            timed(import);
            check("putting it back", withFront);
        }
        figures.push_back(f);
    }
    fs::remove(front);
    fs::remove_all(work);

    std::printf("\n%-40s %12s %12s %8s   %s\n", "change, then import", "import s", "--full s",
                "ratio", "load (1 min) at each run");
    for (const auto& f : figures) {
        const double a = median(f.change), b = median(f.whole);
        std::printf("%-40s %12.3f %12.3f %8.2f   %s\n", f.what.c_str(), a, b, a / b,
                    f.loads.c_str());
    }
    std::printf("(medians of %d paired runs)\n", options.reps);
    return failures == 0 ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    return velloran::bench::runHarness(argc, argv, "velloran-update-bench", usage, parseArguments,
                                       bench);
}
