#include "platform/stop_signals.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdint>
#include <system_error>

namespace velloran {

namespace {

// The signals whose usual effect ends the process without a fault.
constexpr int EndingSignals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM,
                                 SIGPIPE, SIGVTALRM, SIGPROF, SIGXCPU, SIGPOLL, SIGPWR,  SIGSTKFLT};

// A signal the program was started to ignore, or that someone else handles, is left as it is.
bool takenByDefault(int s) {
    struct sigaction action {};
    return sigaction(s, nullptr, &action) == 0 && action.sa_handler == SIG_DFL;
}

}  // namespace

StopSignals::StopSignals(std::function<void(int)> stop, bool withPipe) : stop_(std::move(stop)) {
    sigset_t held;
    sigemptyset(&held);
    for (const int s : EndingSignals) {
        if ((s != SIGPIPE || withPipe) && takenByDefault(s)) sigaddset(&held, s);
    }
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) {
        if (takenByDefault(s)) sigaddset(&held, s);
    }
    // Held back before the thread starts, which inherits the mask: no thread of the process
    // takes them but through the descriptor.
    pthread_sigmask(SIG_BLOCK, &held, &saved_);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &savedSizeAction_);
    signals_ = ::signalfd(-1, &held, SFD_CLOEXEC | SFD_NONBLOCK);
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (signals_ >= 0 && wake_ >= 0) {
        try {
            thread_ = std::thread([this] { watch(); });
        } catch (const std::system_error&) {
            // No thread to spare: a signal is taken when the command ends.
        }
    }
}

StopSignals::~StopSignals() { finish(); }

void StopSignals::watch() {
    for (;;) {
        pollfd fds[2] = {{signals_, POLLIN, 0}, {wake_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        if ((fds[1].revents & POLLIN) != 0) return;
        signalfd_siginfo info{};
        if (::read(signals_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
        int none = 0;
        if (taken_.compare_exchange_strong(none, static_cast<int>(info.ssi_signo))) {
            stop_(static_cast<int>(info.ssi_signo));
        }
    }
}

int StopSignals::finish() {
    if (finished_) return taken_;
    finished_ = true;
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
        thread_.join();
    }
    // A signal that came after the thread's last look still counts.
    signalfd_siginfo info{};
    if (signals_ >= 0 && taken_ == 0 &&
        ::read(signals_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        taken_ = static_cast<int>(info.ssi_signo);
    }
    if (signals_ >= 0) ::close(signals_);
    if (wake_ >= 0) ::close(wake_);
    sigaction(SIGXFSZ, &savedSizeAction_, nullptr);
    // After a signal the program ends with its status: one more, let through now, would end
    // it before it says why.
    if (taken_ == 0) pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
    return taken_;
}

void endBySignal(std::string_view line, int signal) {
    [[maybe_unused]] const auto written = ::write(STDERR_FILENO, line.data(), line.size());
    ::_exit(128 + signal);
}

}  // namespace velloran
