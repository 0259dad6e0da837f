#include "platform/file_system.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velloran {

bool pathExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int directoryAccess(const std::string& directory) {
    // Reading the names needs read permission, opening the files search permission.
    DIR* listing = ::opendir(directory.c_str());
    int failure = listing == nullptr ? errno : 0;
    if (listing != nullptr) ::closedir(listing);
    struct stat self {};
    if (failure == 0 && ::stat((directory + ".").c_str(), &self) != 0) failure = errno;
    return failure;
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::optional<std::string> currentDirectory() {
    std::string buffer(4096, '\0');
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
    buffer.resize(std::strlen(buffer.c_str()));
    return buffer;
}

bool changeDirectory(const std::string& path) { return ::chdir(path.c_str()) == 0; }

}  // namespace velloran
