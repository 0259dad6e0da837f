// velloran-catalogue as a child process of the tests: started in a directory with its output
// kept, waited for with a time limit so a hang fails the test, or killed at a chosen moment.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace velloran::test {

struct CliResult {
    int status = -1;            // the exit status; -1 when the program did not exit normally
    int signal = 0;             // the signal that ended it; 0 when it exited
    bool timedOut = false;      // it ran past its time limit and was killed
    bool outputCapped = false;  // it wrote more than its output limit and was killed
    std::string out;
    std::string err;
    double seconds = 0;  // from the start to the end

    bool clean() const { return status == 0 && err.empty(); }
    friend std::ostream& operator<<(std::ostream& os, const CliResult& r);
};

// What the child process starts with besides its arguments and directory.
struct CliSetup {
    // RLIMIT_FSIZE in bytes, with SIGXFSZ ignored so that a write past it fails with EFBIG
    // instead of ending the program; 0 for no limit.
    std::uint64_t fileSizeLimit = 0;
    // Standard output beyond this many bytes ends the child (SIGKILL): a runaway listing is
    // stopped once it has shown itself. 0 for no cap.
    std::uint64_t outputLimit = 0;
    // Changes to the environment, in order: a name with a value is set, one without is removed.
    std::vector<std::pair<std::string, std::optional<std::string>>> environment{};
    // The file-creation mask the child starts with, when given.
    std::optional<mode_t> umask{};
    // A file standard output goes to (created, truncated) instead of being kept in memory;
    // the result's `out` is then empty.
    std::string stdoutPath{};
};

// The program's path, from VELLORAN_CLI (set by CTest); empty when unset.
std::string cliPath();

// One run of the program. Standard output and standard error go to anonymous in-memory files,
// so any amount of output is kept without the child ever waiting on a pipe.
class CliProcess {
public:
    using Clock = std::chrono::steady_clock;

    // Starts the program with `args` in `cwd`. Throws std::runtime_error when it cannot.
    CliProcess(const std::vector<std::string>& args, const std::string& cwd,
               const CliSetup& setup = {});
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;
    // A child still running is killed and reaped.
    ~CliProcess();

    pid_t pid() const { return pid_; }
    Clock::time_point started() const { return started_; }
    // Whether the child has ended; reaps it without waiting when it has.
    bool ended();
    void kill(int signal);
    // Waits for the end, at most `limit`; a child still running then is killed (SIGKILL) and
    // the result says it timed out.
    CliResult wait(std::chrono::milliseconds limit);
    // Waits, at most `limit` from now, until the child's standard error holds `lines` lines;
    // false when it ends or the time runs out first.
    bool waitForErrLines(std::size_t lines, std::chrono::milliseconds limit);
    // What the child has written on standard error so far.
    std::string errSoFar() const;

private:
    void reap(int waitStatus);

    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    Clock::time_point started_;
    Clock::time_point endedAt_;
    bool reaped_ = false;
    std::uint64_t outputLimit_ = 0;
    bool keepsOutput_ = true;  // standard output goes to memory, not to a file of the caller's
    int waitStatus_ = 0;
};

// Runs the program to its end (at most `limit`).
CliResult runCli(const std::vector<std::string>& args, const std::string& cwd,
                 std::chrono::milliseconds limit = std::chrono::seconds(60),
                 const CliSetup& setup = {});

}  // namespace velloran::test
