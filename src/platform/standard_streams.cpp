#include "platform/standard_streams.h"

#include <unistd.h>

#include <cerrno>

namespace velloran {

std::int64_t readStandardInput(char* into, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, into, size);
        if (n >= 0) return n;
        if (errno != EINTR) return -1;
    }
}

bool writeStandardOutput(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace velloran
