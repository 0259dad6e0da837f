#include "support/fifo_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace velloran::test {

FifoReader::FifoReader(std::string path) : path_(std::move(path)) {
    if (::mkfifo(path_.c_str(), 0600) != 0 ||
        (fd_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
        throw std::runtime_error("cannot make the FIFO " + path_ + ": " + std::strerror(errno));
    }
}

FifoReader::~FifoReader() {
    if (fd_ >= 0) ::close(fd_);
}

bool FifoReader::waitReadable(std::chrono::milliseconds limit) {
    pollfd p{fd_, POLLIN, 0};
    int ready = 0;
    while ((ready = ::poll(&p, 1, static_cast<int>(limit.count()))) < 0 && errno == EINTR) {}
    return ready > 0 && (p.revents & POLLIN) != 0;
}

void FifoReader::readAvailable(std::string& into) {
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return;  // empty for now (EAGAIN), or no writer is left
        }
    }
}

std::string FifoReader::drainUntilEnd(CliProcess& process, std::chrono::milliseconds limit,
                                      CliResult& result) {
    std::string out;
    const auto deadline = CliProcess::Clock::now() + limit;
    while (!process.ended() && CliProcess::Clock::now() < deadline) {
        readAvailable(out);
        // The writer's end stays open in this process too, so an ended writer does not show as
        // the end of the FIFO: poll a little at a time and look again.
        pollfd p{fd_, POLLIN, 0};
        ::poll(&p, 1, 20);
    }
    result = process.wait(limit);
    readAvailable(out);
    return out;
}

}  // namespace velloran::test
