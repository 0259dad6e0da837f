// A copy of this process that does one piece of work and ends, with a pipe from it back to this
// one when asked for, and how it ended.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace velloran {

// How a child ended: by itself with a status, or killed by a signal.
struct ChildEnd {
    bool exited = true;
    int status = 0;  // when it exited
    int signal = 0;  // when a signal killed it
};

// The text the system gives a signal's number.
std::string signalText(int signal);

// Ends this process at once with `status`, without its exit handlers: a child's end.
[[noreturn]] void endChild(int status);

class ChildProcess {
public:
    enum class Side { Parent, Child, Failed };

    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    // Starts the child, with a pipe from it to this process when `withPipe`. Returns which side
    // of it the caller now is; Failed, with errno set, when neither the pipe nor the child
    // could be made. Flush the standard streams first: what they hold is copied into the child.
    Side start(bool withPipe);
    // The child's stream to the parent, and the parent's from the child; nullptr, with errno
    // set, when the stream cannot be made (its end of the pipe is then closed).
    std::FILE* toParent();
    std::FILE* fromChild();
    // Kills the child at once.
    void kill();
    // Waits for the child's end; nullopt when it cannot be waited for.
    std::optional<ChildEnd> wait();

private:
    int pid_ = -1;
    int readEnd_ = -1;
    int writeEnd_ = -1;
};

}  // namespace velloran
