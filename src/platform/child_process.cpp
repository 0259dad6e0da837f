#include "platform/child_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace velloran {

namespace {

void closeEnd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// A stream over one end of the pipe, which then owns that end; none, with errno kept, when it
// cannot be made (the end is closed then). Either way the end is no longer the process's to close.
std::FILE* streamOf(int& end, const char* mode) {
    std::FILE* stream = ::fdopen(end, mode);
    if (stream == nullptr) {
        const int failure = errno;
        closeEnd(end);
        errno = failure;
    }
    end = -1;  // the stream owns it now
    return stream;
}

}  // namespace

std::string signalText(int signal) { return strsignal(signal); }

void endChild(int status) { ::_exit(status); }

ChildProcess::~ChildProcess() {
    closeEnd(readEnd_);
    closeEnd(writeEnd_);
}

ChildProcess::Side ChildProcess::start(bool withPipe) {
    if (withPipe) {
        int fds[2];
        if (::pipe(fds) != 0) return Side::Failed;
        readEnd_ = fds[0];
        writeEnd_ = fds[1];
    }
    pid_ = ::fork();
    if (pid_ < 0) {
        const int failure = errno;
        closeEnd(readEnd_);
        closeEnd(writeEnd_);
        errno = failure;
        return Side::Failed;
    }
    if (pid_ == 0) {
        closeEnd(readEnd_);
        return Side::Child;
    }
    closeEnd(writeEnd_);
    return Side::Parent;
}

std::FILE* ChildProcess::toParent() { return streamOf(writeEnd_, "w"); }

std::FILE* ChildProcess::fromChild() { return streamOf(readEnd_, "r"); }

void ChildProcess::kill() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
}

std::optional<ChildEnd> ChildProcess::wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
        if (errno != EINTR) return std::nullopt;
    }
    ChildEnd end;
    end.exited = WIFEXITED(status);
    end.status = end.exited ? WEXITSTATUS(status) : 0;
    end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return end;
}

}  // namespace velloran
