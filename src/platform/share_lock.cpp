#include "platform/share_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace velloran {

namespace {

// One marker byte each, at an offset no data file reaches and apart from the bytes a database
// engine locks (those lie at 1 GiB).
constexpr off_t MarkBase = 0x6000000000LL;
constexpr off_t ReadAccess = MarkBase + 0;
constexpr off_t WriteAccess = MarkBase + 1;
constexpr off_t ReadDenied = MarkBase + 2;
constexpr off_t WriteDenied = MarkBase + 3;

struct flock lockRequest(short type, off_t at) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = 1;
    fl.l_pid = 0;
    return fl;
}

// True when some other open file description holds a mark on the byte.
bool markedByOthers(int fd, off_t at) {
    auto fl = lockRequest(F_WRLCK, at);
    if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
    return fl.l_type != F_UNLCK;
}

bool mark(int fd, off_t at) {
    auto fl = lockRequest(F_RDLCK, at);
    return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

bool deniesRead(std::uint8_t mode) {
    const auto share = mode & 0xF0;
    return share == open_mode::DenyAll || share == open_mode::DenyRead || share == 0x00;
}

bool deniesWrite(std::uint8_t mode) {
    const auto share = mode & 0xF0;
    return share == open_mode::DenyAll || share == open_mode::DenyWrite || share == 0x00;
}

// Takes the whole-file lock, waiting as the patience allows; false when it is not given.
bool lockWholeFile(int fd, ShareLock::Patience patience) {
    if (patience == ShareLock::Patience::Unbounded) {
        while (flock(fd, LOCK_EX) != 0) {
            if (errno != EINTR) return false;
        }
        return true;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace

bool modeReads(std::uint8_t mode) { return (mode & 0x0F) != open_mode::WriteOnly; }
bool modeWrites(std::uint8_t mode) { return (mode & 0x0F) != open_mode::ReadOnly; }

ErrorCode ShareLock::acquire(int fd, std::uint8_t mode, Patience patience) {
    release();
    // The check and the marking form one step: an exclusive whole-file lock of the BSD kind
    // (independent of the byte locks) keeps two openers from checking at the same time.
    if (!lockWholeFile(fd, patience)) return error::FileLocked;
    const bool conflict = (modeReads(mode) && markedByOthers(fd, ReadDenied)) ||
                          (modeWrites(mode) && markedByOthers(fd, WriteDenied)) ||
                          (deniesRead(mode) && markedByOthers(fd, ReadAccess)) ||
                          (deniesWrite(mode) && markedByOthers(fd, WriteAccess));
    bool ok = !conflict;
    if (ok && modeReads(mode)) ok = mark(fd, ReadAccess);
    if (ok && modeWrites(mode)) ok = mark(fd, WriteAccess);
    if (ok && deniesRead(mode)) ok = mark(fd, ReadDenied);
    if (ok && deniesWrite(mode)) ok = mark(fd, WriteDenied);
    if (ok) fd_ = fd;
    else {
        auto fl = lockRequest(F_UNLCK, MarkBase);
        fl.l_len = 4;
        fcntl(fd, F_OFD_SETLK, &fl);
    }
    flock(fd, LOCK_UN);
    return ok ? error::NoError : error::FileLocked;
}

ErrorCode ShareLock::acquireWaiting(int fd, std::uint8_t mode, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        const auto rc = acquire(fd, mode);
        if (rc == error::NoError || std::chrono::steady_clock::now() >= deadline) return rc;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void ShareLock::release() {
    if (fd_ < 0) return;
    auto fl = lockRequest(F_UNLCK, MarkBase);
    fl.l_len = 4;
    fcntl(fd_, F_OFD_SETLK, &fl);
    fd_ = -1;
}

}  // namespace velloran
