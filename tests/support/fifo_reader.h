// A FIFO that a test holds the reading end of: a program writing to it blocks once it is
// full, at a moment the test sees, and goes on when the test drains it.
#pragma once

#include <chrono>
#include <string>

#include "support/cli_process.h"

namespace velloran::test {

class FifoReader {
public:
    // Makes the FIFO at `path` and opens its reading end, so that a writer's open does not
    // wait. Throws std::runtime_error when it cannot.
    explicit FifoReader(std::string path);
    FifoReader(const FifoReader&) = delete;
    FifoReader& operator=(const FifoReader&) = delete;
    ~FifoReader();

    const std::string& path() const { return path_; }
    // Waits, at most `limit`, until something has been written; false when nothing came.
    bool waitReadable(std::chrono::milliseconds limit);
    // Reads what has been written until `process` has ended (at most `limit`), then what is
    // left; the process's result comes back in `result`.
    std::string drainUntilEnd(CliProcess& process, std::chrono::milliseconds limit,
                              CliResult& result);

private:
    // Reads whatever is there without waiting.
    void readAvailable(std::string& into);

    std::string path_;
    int fd_ = -1;
};

}  // namespace velloran::test
