// velloran-corpus: writes a benchmark corpus of template files into a directory.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "corpus.h"

namespace {

// Both the help request and every rejected command line end here. The text goes to stderr, and the
// 2 returned is what main passes on for a bad command line, distinct from the 1 it uses when
// generation fails.
int usage() {
    std::fprintf(
        stderr,
        "usage: velloran-corpus [--seed N] [--files N] [--lines N] [--prompts RATIO] DIR\n"
        "  --seed N        seed of the generator (default 1); a seed always gives the same bytes\n"
        "  --files N       number of template files (default 1000)\n"
        "  --lines N       mean lines per file (default 2500)\n"
        "  --prompts RATIO share of prompt lines (default 0.05)\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    velloran::bench::CorpusOptions options;
    std::string dir;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // Advances i only when another argument exists. At the end of the line it yields null, so
        // the option's condition is false and, because the option starts with '-', control falls
        // through to the final usage branch.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (arg == "--seed" && (v = value())) {
            options.seed = std::strtoull(v, nullptr, 10);
        } else if (arg == "--files" && (v = value())) {
            options.files = std::atoi(v);
        } else if (arg == "--lines" && (v = value())) {
            options.linesPerFile = std::atoi(v);
        } else if (arg == "--prompts" && (v = value())) {
            options.promptRatio = std::atof(v);
        } else if (arg == "-h" || arg == "--help") {
            // The result of usage() is dropped, since asking for help is a success and exits with
            // 0.
            usage();
            return 0;
        } else if (!arg.empty() && arg[0] != '-' && dir.empty()) {
            // Only the first argument without a dash is taken. A second one finds dir already
            // filled and ends in usage, as does an empty argument.
            dir = arg;
        } else {
            return usage();
        }
    }
    if (dir.empty()) return usage();
    try {
        // Failures arrive as exceptions that already name the path, so the handler below needs to
        // add only the program's name.
        auto stats = velloran::bench::generateCorpus(dir, options);
        std::printf("%d files, %llu bytes (%.1f MB), %llu lines, %llu prompt lines, %llu prompts "
                    "to store\n",
                    stats.files, static_cast<unsigned long long>(stats.bytes),
                    static_cast<double>(stats.bytes) / 1e6,
                    static_cast<unsigned long long>(stats.lines),
                    static_cast<unsigned long long>(stats.promptLines),
                    static_cast<unsigned long long>(stats.expectedPrompts));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velloran-corpus: %s\n", e.what());
        return 1;
    }
    return 0;
}
