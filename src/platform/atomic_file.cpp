#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <random>

namespace velloran {

namespace {

// The signals whose usual effect ends the process: an interruption, after which the program
// exits with 128 + the signal's number, saying that the document was not written...
constexpr int InterruptSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,   SIGUSR1,
                                    SIGUSR2, SIGALRM, SIGPIPE, SIGVTALRM, SIGPROF,
                                    SIGXCPU, SIGPOLL, SIGPWR,  SIGSTKFLT};
// ... and the faults, which take their usual effect (a core dump) once the file is removed.
constexpr int FaultSignals[] = {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGSYS, SIGTRAP};
// The stream's buffer: large writes keep the number of system calls small.
constexpr std::size_t BufferBytes = 1 << 20;
// Room left in a file name for the temporary file's additions (".", ".XXXXXXXX.tmp").
constexpr std::size_t LongestBase = 200;

// The temporary file a terminating signal removes; empty when there is none. Written only
// while those signals are blocked, read by the handler, as is the line it then writes.
char pendingPath[4096];
char interruptedLine[4096 + 128];
std::size_t interruptedLineBytes = 0;
struct sigaction savedActions[NSIG];
struct sigaction savedSizeAction;

bool isFault(int signal) {
    return std::find(std::begin(FaultSignals), std::end(FaultSignals), signal) !=
           std::end(FaultSignals);
}

// Every signal the handler is installed for: the lists above and the real-time signals.
template <typename F>
void forEachCleanedSignal(F f) {
    for (int s : InterruptSignals) f(s);
    for (int s : FaultSignals) f(s);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) f(s);
}

extern "C" void removePendingAndEnd(int signal) {
    if (pendingPath[0] == '\0' || isFault(signal)) {
        // Nothing left to remove (the document is in place), or a fault: the handler was
        // installed to reset itself and not to block its signal, so raising it again takes the
        // signal's usual effect.
        if (pendingPath[0] != '\0') ::unlink(pendingPath);
        ::raise(signal);
        return;
    }
    ::unlink(pendingPath);
    [[maybe_unused]] const auto written =
        ::write(STDERR_FILENO, interruptedLine, interruptedLineBytes);
    ::_exit(128 + signal);
}

sigset_t cleanedSet() {
    sigset_t set;
    sigemptyset(&set);
    forEachCleanedSignal([&set](int s) { sigaddset(&set, s); });
    return set;
}

// Blocks the cleaned signals for as long as it lives.
class SignalsBlocked {
public:
    SignalsBlocked() {
        const sigset_t set = cleanedSet();
        sigprocmask(SIG_BLOCK, &set, &saved_);
    }
    ~SignalsBlocked() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t saved_;
};

void installHandlers() {
    struct sigaction action {};
    action.sa_handler = removePendingAndEnd;
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    forEachCleanedSignal([&action](int s) {
        sigaction(s, nullptr, &savedActions[s]);
        // A signal the program was started to ignore, or that someone else handles, is left
        // as it is.
        if (savedActions[s].sa_handler == SIG_DFL) sigaction(s, &action, nullptr);
    });
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &savedSizeAction);
}

void restoreHandlers() {
    forEachCleanedSignal([](int s) { sigaction(s, &savedActions[s], nullptr); });
    sigaction(SIGXFSZ, &savedSizeAction, nullptr);
}

std::string randomSuffix() {
    static constexpr char Letters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof Letters - 2);
    std::string out;
    for (int i = 0; i < 8; ++i) out += Letters[pick(generator)];
    return out;
}

void syncDirectory(const std::string& directory) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

AtomicFile::~AtomicFile() { discard(); }

bool AtomicFile::open(const std::string& target, std::string& error,
                      const std::optional<FileOwnership>& keep) {
    discard();
    const auto slash = target.rfind('/');
    const std::string prefix = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string base =
        target.substr(slash == std::string::npos ? 0 : slash + 1).substr(0, LongestBase);
    if (target.size() + 16 >= sizeof pendingPath) {
        error = std::strerror(ENAMETOOLONG);
        return false;
    }
    const SignalsBlocked blocked;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = prefix + "." + base + "." + randomSuffix() + ".tmp";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            error = std::strerror(errno);
            return false;
        }
        // The owner first: changing it clears the set-id bits, which the mode then restores.
        if (keep && (::fchown(fd, keep->owner, keep->group) != 0 ||
                     ::fchmod(fd, keep->mode & 07777) != 0)) {
            error = std::string("its owner and mode cannot be kept: ") + std::strerror(errno);
            ::close(fd);
            ::unlink(path.c_str());
            return false;
        }
        stream_ = ::fdopen(fd, "w");
        if (stream_ == nullptr) {
            error = std::strerror(errno);
            ::close(fd);
            ::unlink(path.c_str());
            return false;
        }
        std::setvbuf(stream_, nullptr, _IOFBF, BufferBytes);
        target_ = target;
        temporary_ = path;
        std::memcpy(pendingPath, path.c_str(), path.size() + 1);
        const std::string line = interrupted_ + target + " is as it was\n";
        interruptedLineBytes = std::min(line.size(), sizeof interruptedLine);
        std::memcpy(interruptedLine, line.data(), interruptedLineBytes);
        installHandlers();
        return true;
    }
    error = "no free name for a temporary file";
    return false;
}

bool AtomicFile::commit(std::string& error) {
    if (temporary_.empty()) {
        error = "no file is open";
        return false;
    }
    int failure = 0;
    if (std::fflush(stream_) != 0 || std::ferror(stream_)) failure = errno != 0 ? errno : EIO;
    if (failure == 0 && ::fsync(::fileno(stream_)) != 0) failure = errno;
    const int closed = std::fclose(stream_);
    stream_ = nullptr;
    if (failure == 0 && closed != 0) failure = errno;
    if (failure == 0) {
        const SignalsBlocked blocked;
        if (::rename(temporary_.c_str(), target_.c_str()) == 0) {
            pendingPath[0] = '\0';
            temporary_.clear();
        } else {
            failure = errno;
        }
    }
    if (failure != 0) {
        error = std::strerror(failure);
        finish();
        return false;
    }
    const auto slash = target_.rfind('/');
    syncDirectory(slash == std::string::npos ? "." : target_.substr(0, slash + 1));
    finish();
    return true;
}

void AtomicFile::discard() { finish(); }

void AtomicFile::finish() {
    if (stream_ != nullptr) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (target_.empty()) return;
    {
        const SignalsBlocked blocked;
        if (!temporary_.empty()) ::unlink(temporary_.c_str());
        pendingPath[0] = '\0';
    }
    temporary_.clear();
    target_.clear();
    restoreHandlers();
}

}  // namespace velloran
