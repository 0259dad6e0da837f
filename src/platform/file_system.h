// Questions about paths and the working directory that the command line asks of the system.
#pragma once

#include <optional>
#include <string>

namespace velloran {

// Whether anything is at `path`; a symbolic link counts as itself, wherever it leads.
bool pathExists(const std::string& path);

// Whether `path` names a directory, symbolic links followed.
bool isDirectory(const std::string& path);

// 0 when the names of a directory can be read and its files reached, or the system's error
// number of what stops either. `directory` ends in '/'.
int directoryAccess(const std::string& directory);

// Whether two paths name the same file, symbolic links followed; false when either names none.
bool sameFile(const std::string& a, const std::string& b);

// The working directory's path; nullopt when it cannot be read.
std::optional<std::string> currentDirectory();

// Makes `path` the working directory; false, with errno set, when it cannot.
bool changeDirectory(const std::string& path);

}  // namespace velloran
