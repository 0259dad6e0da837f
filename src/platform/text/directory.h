// Listing the ordinary files of a directory whose names match a pattern.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/queue.h"
#include "platform/text/text.h"

namespace velloran {

// What the system says of a listed file (links followed): which file it is, its size and
// its times of change, in nanoseconds.
struct FileState {
    std::int64_t device = 0, inode = 0, size = 0, modified = 0, changed = 0;
    bool operator==(const FileState&) const = default;
};

// One entry of a directory listing (the listing queue's fields, in order).
struct DirectoryEntry {
    TextField NAME{256};      // the file's name without directory, as bytes from the system
    TextField SHORTNAME{13};  // the name cut to 12 characters; this system has no short names
    std::int32_t DATE = 0;    // modification date as yyyymmdd, local time
    std::int32_t TIME = 0;    // modification time as hhmmsscc (hundredths), local time
    std::int32_t SIZE = 0;    // size in bytes, capped at the largest 32-bit value
    std::uint8_t ATTRIB = 0;  // 0 for an ordinary file
    // Blanks the name ends in, which NAME (a text field) cannot hold: NAME then names another
    // file. 0 for most names.
    std::int32_t trailingBlanks = 0;
    FileState state;  // as the listing found the file
};

// The time of day now, in nanoseconds since the epoch: the clock file times are taken from.
std::int64_t wallClockNanoseconds();

// The directory part of a pattern: everything up to and including its last '/', empty when it
// has none (the current directory). A listed file's path is this part followed by its name.
std::string_view directoryPart(std::string_view pattern);

// Adds to `listing` one entry per file that matches `pattern` and appends nothing else.
// The pattern is a directory prefix followed by a name pattern: everything up to and including
// its last '/' is the directory (none means the current directory), the rest is matched
// against each name with '*' (any run of characters) and '?' (one character), without regard
// to ASCII letter case. With attributes 0 only ordinary files are listed: symbolic links that
// lead to ordinary files count; directories, other kinds, names beginning with '.', and links
// that lead nowhere or loop are left out; subdirectories are not searched. Entries come in the
// order the system gives them. Sets 0, or 2 when the directory cannot be read (it does not
// exist, is not a directory, or is not readable); the listing is then left as it was.
void listDirectory(Queue<DirectoryEntry>& listing, std::string_view pattern, int attributes = 0);

// Whether a file name matches a name pattern as listDirectory matches it.
bool matchesPattern(std::string_view name, std::string_view pattern);

}  // namespace velloran
