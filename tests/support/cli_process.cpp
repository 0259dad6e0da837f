/*
 * Runs the command-line program as a child with prepared arguments, environment, limits and output
 * files, and collects how it ended. Output goes to files instead of pipes, so the child never
 * blocks on a full pipe and the parent can look at the text while it runs. The constructor starts
 * the child; polling, waiting or destruction then reaps it exactly once, and the recorded status
 * serves later calls.
 */
#include "support/cli_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace velloran::test {

namespace {

std::string readAll(int fd) {
    std::string text;
    char buffer[65536];
    off_t at = 0;
    for (;;) {
        // The child's descriptor shares its file offset with this one. pread takes its own
        // position, so reading from the start does not move the place where the child writes next.
        const ssize_t n = pread(fd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        at += n;
    }
    return text;
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const CliResult& r) {
    os << "status " << r.status;
    if (r.signal != 0) os << ", signal " << r.signal;
    if (r.timedOut) os << ", timed out";
    if (r.outputCapped) os << ", killed for endless output";
    os << ", " << r.seconds << " s, stderr [" << r.err << "]";
    return os;
}

std::string cliPath() {
    const char* path = std::getenv("VELLORAN_CLI");
    return path != nullptr ? path : "";
}

CliProcess::CliProcess(const std::vector<std::string>& args, const std::string& cwd,
                       const CliSetup& setup) {
    const std::string program = cliPath();
    if (program.empty()) throw std::runtime_error("VELLORAN_CLI must name velloran-catalogue");
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    // A given path is opened before the child changes directory, so a relative one is resolved
    // from the test's directory. The close-on-exec flag drops these descriptors at exec, while the
    // copies made by dup2 stay open.
    outFd_ = setup.stdoutPath.empty()
                 ? memfd_create("velloran-stdout", MFD_CLOEXEC)
                 : ::open(setup.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    errFd_ = memfd_create("velloran-stderr", MFD_CLOEXEC);
    if (outFd_ < 0 || errFd_ < 0) throw std::runtime_error("cannot make the child's output files");
    // With a path given, stdout is neither measured against the output limit nor returned in the
    // result.
    keepsOutput_ = setup.stdoutPath.empty();
    outputLimit_ = setup.outputLimit;
    // The environment is made here: between fork and exec only async-signal-safe calls are made.
    std::vector<std::string> variables;
    // Inherits each variable that no change names; the changed ones are added below, or stay out
    // when the change has no value.
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        bool changed = false;
        for (const auto& change : setup.environment) changed = changed || change.first == name;
        if (!changed) variables.push_back(entry);
    }
    // Changes apply in order: the last one of a name decides.
    for (std::size_t i = 0; i < setup.environment.size(); ++i) {
        // For A=1 followed by A=2 only A=2 is added; for A=1 followed by A without a value, A is
        // absent from the child.
        const auto& [name, value] = setup.environment[i];
        bool later = false;
        for (std::size_t k = i + 1; k < setup.environment.size(); ++k) {
            later = later || setup.environment[k].first == name;
        }
        if (value && !later) variables.push_back(name + "=" + *value);
    }
    std::vector<char*> envp;
    // These pointers lead into the strings of variables, which must not be altered or grow from
    // here until exec.
    for (auto& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);

    // Soft and hard limit are equal, so an ordinary process cannot raise it again. A limit of 0
    // means none and is not applied.
    const rlimit limit{static_cast<rlim_t>(setup.fileSizeLimit),
                       static_cast<rlim_t>(setup.fileSizeLimit)};
    started_ = Clock::now();
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error(std::string("fork failed: ") + std::strerror(errno));
    if (pid_ == 0) {
        // As started from a terminal, whatever this test was started from: a shell starts
        // background jobs with SIGINT ignored, which the program would keep ignoring.
        for (int number = 1; number < NSIG; ++number) {
            if (number != SIGKILL && number != SIGSTOP) ::signal(number, SIG_DFL);
        }
        // The signal mask survives both fork and exec, so signals blocked in the test would
        // otherwise stay blocked in the program.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // Has to follow the loop above, which would reset SIGXFSZ to its default; an ignored
        // signal stays ignored across exec.
        if (setup.fileSizeLimit != 0) {
            // A write past the limit fails instead of ending the program.
            ::signal(SIGXFSZ, SIG_IGN);
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
        }
        if (setup.umask) ::umask(*setup.umask);
        // A failed step leaves through _exit, so the copied test process runs no exit handlers and
        // flushes no inherited buffers. Since chdir comes before execve, a relative program path
        // is looked up from cwd.
        if (dup2(outFd_, 1) < 0 || dup2(errFd_, 2) < 0 || chdir(cwd.c_str()) != 0) _exit(127);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
}

// A child that was not waited for is killed and reaped here, so a test that stops early leaves no
// process behind.
CliProcess::~CliProcess() {
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    }
    if (outFd_ >= 0) ::close(outFd_);
    if (errFd_ >= 0) ::close(errFd_);
}

// Once the child is reaped the system may give its pid to another process, so reaped_ must be
// checked before any signal is sent. The end time is the moment the end was noticed, not the exact
// exit.
void CliProcess::reap(int waitStatus) {
    reaped_ = true;
    waitStatus_ = waitStatus;
    endedAt_ = Clock::now();
}

bool CliProcess::ended() {
    if (reaped_) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) reap(status);
    return reaped_;
}

void CliProcess::kill(int signal) {
    if (!reaped_) ::kill(pid_, signal);
}

// The limit counts from the start of the child, not from this call: with 60 s and a call 5 s after
// the start, 55 s remain.
CliResult CliProcess::wait(std::chrono::milliseconds limit) {
    CliResult result;
    const auto deadline = started_ + limit;
    auto outputSize = [this] {
        struct stat st {};
        return fstat(outFd_, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    };
    while (!ended()) {
        // Only stdout is measured, and only between sleeps, so the file can grow past the limit
        // before the kill. When both limits are exceeded, the cap is reported and not the timeout.
        const bool capped = keepsOutput_ && outputLimit_ != 0 && outputSize() > outputLimit_;
        if (capped || Clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            (capped ? result.outputCapped : result.timedOut) = true;
            int status = 0;
            // The child may have exited just before the kill; the status is then its own, although
            // the result still carries the timeout or cap mark.
            while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
            reap(status);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (WIFEXITED(waitStatus_)) result.status = WEXITSTATUS(waitStatus_);
    if (WIFSIGNALED(waitStatus_)) result.signal = WTERMSIG(waitStatus_);
    if (keepsOutput_) result.out = readAll(outFd_);
    result.err = readAll(errFd_);
    result.seconds = std::chrono::duration<double>(endedAt_ - started_).count();
    return result;
}

std::string CliProcess::errSoFar() const { return readAll(errFd_); }

// Here the limit counts from the call. Only lines ended by a newline count, and a child noticed as
// ended is reaped on the way, after which wait() still returns its result.
bool CliProcess::waitForErrLines(std::size_t lines, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        const std::string err = errSoFar();
        if (static_cast<std::size_t>(std::count(err.begin(), err.end(), '\n')) >= lines) {
            return true;
        }
        if (ended() || Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

CliResult runCli(const std::vector<std::string>& args, const std::string& cwd,
                 std::chrono::milliseconds limit, const CliSetup& setup) {
    CliProcess process(args, cwd, setup);
    return process.wait(limit);
}

}  // namespace velloran::test
