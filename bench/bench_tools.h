// What the benchmark programs share: finding the commands they time, a scratch directory, the
// environments the children run in, and the counts and figures they print.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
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
std::string grouped(std::uint64_t n);

}  // namespace velloran::bench
