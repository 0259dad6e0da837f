#include "platform/text/directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <limits>
#include <string>

namespace velloran {

namespace {

char foldCase(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }

// Bytes of the character that starts at text[i], counted as cutToCharacters counts them.
std::size_t characterLength(std::string_view text, std::size_t i) {
    return cutToCharacters(text.substr(i), 1).size();
}

// Closes a directory stream when the listing ends, however it ends.
struct DirectoryStream {
    DIR* dir;
    ~DirectoryStream() {
        if (dir != nullptr) closedir(dir);
    }
};

void setModified(DirectoryEntry& entry, const struct stat& st) {
    std::tm local{};
    const std::time_t seconds = st.st_mtim.tv_sec;
    if (localtime_r(&seconds, &local) == nullptr) return;
    entry.DATE = (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
    const auto hundredths = static_cast<std::int32_t>(st.st_mtim.tv_nsec / 10'000'000);
    entry.TIME =
        local.tm_hour * 1'000'000 + local.tm_min * 10'000 + local.tm_sec * 100 + hundredths;
}

}  // namespace

bool matchesPattern(std::string_view name, std::string_view pattern) {
    // Greedy matching that returns to the last '*' on a mismatch: each '*' only ever grows,
    // so the work stays proportional to name × pattern whatever the number of stars.
    std::size_t n = 0;
    std::size_t p = 0;
    std::size_t starPattern = std::string_view::npos;  // just after the last '*' seen
    std::size_t starName = 0;                          // where that '*''s run ends so far
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starPattern = ++p;
            starName = n;
        } else if (p < pattern.size() && pattern[p] == '?') {
            n += characterLength(name, n);
            ++p;
        } else if (p < pattern.size() && foldCase(pattern[p]) == foldCase(name[n])) {
            ++n;
            ++p;
        } else if (starPattern != std::string_view::npos) {
            starName += characterLength(name, starName);
            n = starName;
            p = starPattern;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::int64_t wallClockNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

std::string_view directoryPart(std::string_view pattern) {
    const auto slash = pattern.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : pattern.substr(0, slash + 1);
}

void listDirectory(Queue<DirectoryEntry>& listing, std::string_view pattern, int attributes) {
    // Only ordinary files are ever listed; no attribute bit widens the listing.
    static_cast<void>(attributes);
    const std::string_view part = directoryPart(pattern);
    const auto namePattern = pattern.substr(part.size());
    const std::string directory = part.empty() ? std::string(".") : std::string(part);
    DirectoryStream stream{directory.find('\0') == std::string::npos ? opendir(directory.c_str())
                                                                     : nullptr};
    if (stream.dir == nullptr) {
        setError(error::FileNotFound);
        return;
    }
    const int dirFd = dirfd(stream.dir);
    while (const dirent* item = readdir(stream.dir)) {
        const std::string_view name = item->d_name;
        if (name.empty() || name.front() == '.') continue;
        if (!matchesPattern(name, namePattern)) continue;
        // stat follows links: a link counts as what it leads to, and one that leads nowhere
        // or loops fails here and is left out.
        struct stat st {};
        if (fstatat(dirFd, item->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
        DirectoryEntry entry;
        entry.NAME = name;
        entry.trailingBlanks = static_cast<std::int32_t>(name.size() - trimTrailing(name).size());
        entry.SHORTNAME = cutToCharacters(name, 12);
        setModified(entry, st);
        entry.SIZE = static_cast<std::int32_t>(
            std::min<off_t>(st.st_size, std::numeric_limits<std::int32_t>::max()));
        entry.ATTRIB = 0;
        entry.state = {static_cast<std::int64_t>(st.st_dev), static_cast<std::int64_t>(st.st_ino),
                       st.st_size,
                       std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec,
                       std::int64_t{st.st_ctim.tv_sec} * 1'000'000'000 + st.st_ctim.tv_nsec};
        listing.add(std::move(entry));
    }
    setError(error::NoError);
}

}  // namespace velloran
