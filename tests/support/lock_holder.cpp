#include "support/lock_holder.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/share_lock.h"

namespace velloran::test {

LockHolder::LockHolder(const std::string& path, std::uint8_t mode) {
    int ready[2];
    int go[2];
    if (pipe(ready) != 0) return;
    if (pipe(go) != 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return;
    }
    pid_ = fork();
    // The child drops its copy of go's write end; otherwise its own read would never see the pipe
    // close.
    if (pid_ == 0) {
        ::close(ready[0]);
        ::close(go[1]);
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        ShareLock lock;
        const auto rc = static_cast<unsigned char>(fd < 0 ? 255 : lock.acquire(fd, mode));
        if (write(ready[1], &rc, 1) != 1) _exit(1);
        // Holds until the parent writes or closes its end (or ends).
        char c;
        (void)!read(go[0], &c, 1);
        lock.release();
        _exit(0);
    }
    ::close(ready[1]);
    ::close(go[0]);
    goFd_ = go[1];
    unsigned char rc = 255;
    if (pid_ > 0 && read(ready[0], &rc, 1) == 1) acquired_ = rc;
    ::close(ready[0]);
}

void LockHolder::letGo() {
    // Closing must precede waitpid, or both processes would wait forever. Resetting the members
    // makes a second call harmless.
    if (goFd_ >= 0) {
        ::close(goFd_);
        goFd_ = -1;
    }
    if (pid_ > 0) {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }
}

}  // namespace velloran::test
