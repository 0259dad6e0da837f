// Where a command's files lie, checked before it opens anything: the catalogue's data files in
// the working directory, and the template directory an import reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/share_lock.h"

namespace velloran::cli {

// The open mode of the commands that only read the catalogue: others may read and write it
// meanwhile.
inline constexpr std::uint8_t ListingMode = open_mode::ReadOnly | open_mode::DenyNone;

// The working directory's absolute path; "." when it cannot be told.
std::string workingDirectory();

// `name` made absolute against the working directory (unchanged when it is absolute already).
std::string absolutePath(std::string_view name);

// A message when the data files' full paths would be too long for SQLite to open them.
std::optional<std::string> catalogueTooLong();

// A message when the working directory holds no catalogue (neither data file), or only one of
// its two files: listing or exporting then would create the missing files.
std::optional<std::string> catalogueMissing();

// The directory text an import scans, for TEMPLATE-DIR as given: an existing directory with a
// '/' appended when it lacks one; anything else is the directory it lies in followed by the
// start of the names to list there.
// nullopt, with `error` set, when the directory cannot be listed or searched, or when
// TEMPLATE-DIR is no directory and, taken as a prefix, matches no template file (a typo, most
// likely): either way the catalogue must be left as it is.
std::optional<std::string> scanPrefix(const std::string& templateDir, std::string& error);

}  // namespace velloran::cli
