#include "platform/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace velloran {

namespace {

// As the kernel allows (MAXSYMLINKS).
constexpr int LongestLinkChain = 40;
// Large writes: a document is written row by row.
constexpr std::size_t BufferBytes = 1 << 20;

std::string strerrorText(int error) { return std::strerror(error); }

// Why a file of this type is not written to; empty for the types that are.
std::string refusal(mode_t mode) {
    if (S_ISREG(mode) || S_ISFIFO(mode) || S_ISCHR(mode)) return "";
    if (S_ISDIR(mode)) return "it is a directory";
    if (S_ISSOCK(mode)) return "it is a socket";
    if (S_ISBLK(mode)) return "it is a block device";
    return "it is neither a file, a FIFO nor a character device";
}

}  // namespace

bool finalName(const std::string& path, std::string& out, std::string& error) {
    std::string name = path;
    for (int hop = 0; hop <= LongestLinkChain; ++hop) {
        struct stat st {};
        if (::lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            out = name;
            return true;
        }
        std::string target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(name.c_str(), target.data(), target.size());
        if (n < 0) {
            error = strerrorText(errno);
            return false;
        }
        target.resize(static_cast<std::size_t>(n));
        if (!target.starts_with('/')) {
            const auto slash = name.rfind('/');
            if (slash != std::string::npos) target = name.substr(0, slash + 1) + target;
        }
        name = target;
    }
    error = strerrorText(ELOOP);
    return false;
}

OutputFile::~OutputFile() {
    if (direct_ != nullptr) std::fclose(direct_);
}

bool OutputFile::open(const std::string& path, std::string& error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            error = strerrorText(errno);
            return false;
        }
        // Nothing there, or a link to nothing: the new file takes the name the links lead to.
        std::string name;
        return finalName(path, name, error) && file_.open(name, error);
    }
    if (const auto refused = refusal(st.st_mode); !refused.empty()) {
        error = refused;
        return false;
    }
    if (S_ISREG(st.st_mode)) {
        // The file's own path, found through every link (those of /proc/self/fd included);
        // a file that has none left (removed, or never named) cannot be replaced.
        const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr),
                                                               &std::free);
        struct stat found {};
        if (real == nullptr || ::stat(real.get(), &found) != 0 || found.st_dev != st.st_dev ||
            found.st_ino != st.st_ino) {
            error = "the file it names has no name to be replaced under";
            return false;
        }
        return file_.open(real.get(), error, FileOwnership{st.st_mode, st.st_uid, st.st_gid});
    }
    // A FIFO or a character device: written as it is. Opening a FIFO without a reader fails
    // at once instead of waiting for one.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = errno == ENXIO && S_ISFIFO(st.st_mode) ? "no program is reading the FIFO"
                                                       : strerrorText(errno);
        return false;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !(S_ISFIFO(opened.st_mode) || S_ISCHR(opened.st_mode))) {
        error = "it changed while it was opened";
        ::close(fd);
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
        (direct_ = ::fdopen(fd, "w")) == nullptr) {
        error = strerrorText(errno);
        ::close(fd);
        return false;
    }
    std::setvbuf(direct_, nullptr, _IOFBF, BufferBytes);
    return true;
}

bool OutputFile::commit(std::string& error) {
    if (direct_ == nullptr) return file_.commit(error);
    int failure = 0;
    if (std::fflush(direct_) != 0 || std::ferror(direct_)) failure = errno != 0 ? errno : EIO;
    if (std::fclose(direct_) != 0 && failure == 0) failure = errno;
    direct_ = nullptr;
    if (failure == 0) return true;
    error = strerrorText(failure);
    return false;
}

}  // namespace velloran
