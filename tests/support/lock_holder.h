// Another program that holds a file in a sharing mode: a child process that opens the file,
// takes the mode, reports what it got, and holds the mode until it is told to let go.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace velloran::test {

class LockHolder {
public:
    LockHolder(const std::string& path, std::uint8_t mode);
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    ~LockHolder() { letGo(); }

    // What the child's attempt to take the mode answered (-1 when it could not be started).
    int acquired() const { return acquired_; }
    // Tells the child to let go and waits until it has ended.
    void letGo();

private:
    pid_t pid_ = -1;
    int goFd_ = -1;
    int acquired_ = -1;
};

}  // namespace velloran::test
