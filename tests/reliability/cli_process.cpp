/*
 * Runs the command-line program as a child process and collects its exit, output and running time.
 * The constructor starts it with both output streams going to memory files, so it cannot block on
 * a full pipe and no reader thread is needed. ended() polls without blocking, and wait() polls
 * until the child ends or has to be killed. Both record the exit through reap(), after which the
 * pid must not be used again.
 */
#include "reliability/cli_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
        // The child's descriptors share this file's offset, which stands where its last write
        // ended. pread takes its own offset, so it reads from the beginning and leaves the shared
        // one alone.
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
    // The pointers refer into program and args, so neither may change before the child has been
    // started.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    // Close-on-exec applies to these descriptors but not to the copies made by dup2, so the
    // program inherits only 1 and 2.
    outFd_ = memfd_create("velloran-stdout", MFD_CLOEXEC);
    errFd_ = memfd_create("velloran-stderr", MFD_CLOEXEC);
    if (outFd_ < 0 || errFd_ < 0) throw std::runtime_error("memfd_create failed");
    outputLimit_ = setup.outputLimit;
    if (setup.fileSizeLimit != 0) {
        // posix_spawn cannot set a limit: fork, and only async-signal-safe calls until exec.
        const rlimit limit{static_cast<rlim_t>(setup.fileSizeLimit), static_cast<rlim_t>(setup.fileSizeLimit)};
        started_ = Clock::now();
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error(std::string("fork failed: ") + std::strerror(errno));
        if (pid_ == 0) {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            // An ignored signal stays ignored across exec, so a write beyond the limit fails with
            // an error in the program instead of killing it.
            sigaction(SIGXFSZ, &ignore, nullptr);
            if (dup2(outFd_, 1) < 0 || dup2(errFd_, 2) < 0 || chdir(cwd.c_str()) != 0 ||
                setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                // _exit skips the exit handlers and the stdio buffers copied from the parent,
                // which would otherwise run or be flushed twice.
                _exit(127);
            }
            execve(program.c_str(), argv.data(), environ);
            _exit(127);
        }
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outFd_, 1);
    posix_spawn_file_actions_adddup2(&actions, errFd_, 2);
    // The directory changes before the program is executed, so a relative program path is resolved
    // against cwd.
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    started_ = Clock::now();
    // posix_spawn returns the error number instead of setting errno, hence strerror(rc) below.
    const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        pid_ = -1;
        throw std::runtime_error(std::string("cannot start ") + program + ": " + std::strerror(rc));
    }
}

CliProcess::~CliProcess() {
    // A child nobody waited for is killed and reaped here, so it neither outlives the object nor
    // stays a zombie.
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (outFd_ >= 0) ::close(outFd_);
    if (errFd_ >= 0) ::close(errFd_);
}

void CliProcess::reap(int waitStatus) {
    reaped_ = true;
    waitStatus_ = waitStatus;
    // This is the time the exit was noticed, which may be a polling interval or more after it
    // happened.
    endedAt_ = Clock::now();
}

bool CliProcess::ended() {
    if (reaped_) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) reap(status);
    return reaped_;
}

void CliProcess::kill(int signal) {
    // Once reaped, the pid may belong to an unrelated process.
    if (!reaped_) ::kill(pid_, signal);
}

CliResult CliProcess::wait(std::chrono::milliseconds limit) {
    CliResult result;
    // The limit runs from the start of the process, not from this call: with a limit of 40 s, a
    // child started 30 s ago gets 10 s more.
    const auto deadline = started_ + limit;
    auto outputSize = [this] {
        struct stat st {};
        return fstat(outFd_, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    };
    while (!ended()) {
        const bool capped = outputLimit_ != 0 && outputSize() > outputLimit_;
        // If the output is over its limit and the deadline has passed as well, only outputCapped
        // is set.
        if (capped || Clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            (capped ? result.outputCapped : result.timedOut) = true;
            int status = 0;
            while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            reap(status);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // An exit sets status and a death by signal sets signal; the other field keeps its default.
    if (WIFEXITED(waitStatus_)) result.status = WEXITSTATUS(waitStatus_);
    if (WIFSIGNALED(waitStatus_)) result.signal = WTERMSIG(waitStatus_);
    result.out = readAll(outFd_);
    result.err = readAll(errFd_);
    result.seconds = std::chrono::duration<double>(endedAt_ - started_).count();
    return result;
}

CliResult runCli(const std::vector<std::string>& args, const std::string& cwd,
                 std::chrono::milliseconds limit, const CliSetup& setup) {
    CliProcess process(args, cwd, setup);
    return process.wait(limit);
}

}  // namespace velloran::test
