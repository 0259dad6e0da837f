// Small files that this system derives from its data files and keeps beside them: read whole,
// and replaced whole by a rename, so that a reader finds the old content or the new.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velloran {

// The content of an ordinary file of at most `limit` bytes; nullopt when it is missing, of
// another kind, larger, or cannot be read.
std::optional<std::string> readDerivedFile(const std::string& path, std::size_t limit);
// Replaces the file at `path` with `content`, written under a temporary name in the same
// directory first. False, leaving the old file as it was, when any step fails.
bool replaceDerivedFile(const std::string& path, std::string_view content);
// Removes the file; a missing one is no failure.
bool removeDerivedFile(const std::string& path);

}  // namespace velloran
