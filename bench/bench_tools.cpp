#include "bench_tools.h"

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string_view>

extern char** environ;

namespace velloran::bench {

namespace fs = std::filesystem;

std::string describeStatus(int status) {
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return std::string("killed by signal ") + strsignal(WTERMSIG(status));
    return "wait status " + std::to_string(status);
}

std::string findInPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!rest.empty()) {
        std::size_t colon = rest.find(':');
        std::string dir(rest.substr(0, colon));
        rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        // An empty entry in PATH means the current directory, so "/bin::/usr/bin" tries ./program
        // between the two.
        if (dir.empty()) dir = ".";
        std::string candidate = dir + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

std::string makeTempDir(const char* prefix) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
    // mkdtemp() overwrites the X characters in place, so it needs a writable copy with its own
    // closing zero.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        throw std::runtime_error("cannot create a directory like " + pattern + ": " +
                                 std::strerror(errno));
    }
    return buffer.data();
}

std::vector<std::string> currentEnvironment() {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    return env;
}

// grep runs in the C locale: in a UTF-8 locale it takes the files in Windows-1252 for binary
// and stops printing their matches, which would make it faster than its real job.
std::vector<std::string> cLocaleEnvironment() {
    std::vector<std::string> env{"LC_ALL=C"};
    for (char** e = environ; *e != nullptr; ++e) {
        // An inherited LC_ALL is left out, or the child would get two entries for one variable.
        if (std::strncmp(*e, "LC_ALL=", 7) != 0) env.emplace_back(*e);
    }
    return env;
}

std::uint64_t countLines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::uint64_t lines = 0;
    std::vector<char> buffer(1 << 16);
    // The last block is usually shorter than the buffer: read() then fails, but gcount() still
    // tells how many bytes came in, and those count too.
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
        lines += static_cast<std::uint64_t>(
            std::count(buffer.data(), buffer.data() + in.gcount(), '\n'));
    }
    return lines;
}

std::string lastLine(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    std::string last;
    while (std::getline(in, line)) {
        if (!line.empty()) last = line;
    }
    return last;
}

// The number of rows of one catalogue table, read from its data file; nothing on any error,
// with the reason in `why`.
std::optional<std::int64_t> countRows(const std::string& file, const std::string& table,
                                      std::string& why) {
    sqlite3* db = nullptr;
    std::optional<std::int64_t> rows;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        why = file + ": " + (db != nullptr ? sqlite3_errmsg(db) : "cannot open");
        // SQLite can hand back a connection even when opening fails; it carries the message and
        // must still be closed.
        sqlite3_close(db);
        return rows;
    }
    sqlite3_stmt* stmt = nullptr;
    const std::string sql = "SELECT count(*) FROM \"" + table + "\"";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
        rows = sqlite3_column_int64(stmt, 0);
    } else {
        why = file + ": " + sqlite3_errmsg(db);
    }
    // The message is copied into `why` before this, as the connection owns its text. A null
    // statement, left by a failed prepare, is accepted.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

std::string grouped(std::uint64_t n) {
    std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where a multiple of three digits remains: for 1234567 at i = 1 (6 left)
        // and i = 4 (3 left), giving 1,234,567.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string loadAverages() {
    std::FILE* f = std::fopen("/proc/loadavg", "r");
    if (f == nullptr) return "unknown";
    double one = 0, five = 0, fifteen = 0;
    const bool read = std::fscanf(f, "%lf %lf %lf", &one, &five, &fifteen) == 3;
    std::fclose(f);
    if (!read) return "unknown";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f, %.2f, %.2f", one, five, fifteen);
    return text;
}

}  // namespace velloran::bench
