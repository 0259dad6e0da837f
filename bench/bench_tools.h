// What the benchmark programs share: finding the commands they time, a scratch directory, the
// environments the children run in, and the counts and figures they print.
#pragma once

#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velloran::bench {

// A wait status in words ("exit status 1", "killed by signal Killed").
std::string describeStatus(int status);
// The program's path on PATH, or empty when PATH has none.
std::string findInPath(const std::string& program);
// A new directory under the temporary directory, its name beginning with `prefix`.
std::string makeTempDir(const char* prefix);
// This process's environment, and the same with LC_ALL=C.
std::vector<std::string> currentEnvironment();
std::vector<std::string> cLocaleEnvironment();
// The file's number of line feeds, and its last line that is not empty.
std::uint64_t countLines(const std::string& path);
std::string lastLine(const std::string& path);
// The number of rows of one catalogue table, or nothing with the reason in `why`.
std::optional<std::int64_t> countRows(const std::string& file, const std::string& table,
                                      std::string& why);
// The median of the values (0 for none), and a count with thousands separated by commas.
double median(std::vector<double> values);
// The machine's load averages over 1, 5 and 15 minutes, as /proc/loadavg gives them.
std::string loadAverages();
std::string grouped(std::uint64_t n);

// A harness's main: -h or --help anywhere answers with the usage (status 0), options that
// cannot be parsed with the usage and status 1; an exception ends the run with its message and
// status 1.
template <class Options>
int runHarness(int argc, char** argv, const char* name, int (*usage)(int),
               bool (*parse)(int, char**, Options&), int (*bench)(const Options&)) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "-h" || std::string_view(argv[i]) == "--help")
            return usage(0);
    }
    Options options;
    if (!parse(argc, argv, options)) return usage(1);
    try {
        return bench(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", name, e.what());
        return 1;
    }
}

}  // namespace velloran::bench
