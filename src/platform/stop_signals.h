// Terminating signals taken by a thread of their own while a command works, so that the command
// can stop cleanly, remove what it was making and end with 128 + the signal's number.
#pragma once

#include <atomic>
#include <csignal>
#include <functional>
#include <string_view>
#include <thread>

namespace velloran {

// While it lives, every signal whose usual effect ends the process and that is not ignored
// (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGXCPU, the real-time signals ...;
// SIGPIPE only when `withPipe`) is held back from the command's thread and read by a thread of
// its own, which calls `stop` with the first one, once. SIGXFSZ is ignored meanwhile, so that a
// write past the file size limit fails like any other. Faults (SIGSEGV, SIGABRT ...) keep their
// usual effect.
class StopSignals {
public:
    StopSignals(std::function<void(int)> stop, bool withPipe);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Ends the watch; the first signal taken (one still pending included), 0 for none.
    int finish();

private:
    void watch();

    std::function<void(int)> stop_;
    std::atomic<int> taken_{0};
    int signals_ = -1;  // a signalfd of the held-back signals
    int wake_ = -1;     // an eventfd that ends the watching thread
    bool finished_ = false;
    std::thread thread_;
    sigset_t saved_{};                     // the caller's signal mask
    struct sigaction savedSizeAction_ {};  // SIGXFSZ's action before
};

// Writes `line` on stderr and ends the process at once with 128 + `signal`, without its exit
// handlers; safe to call from the thread that takes the signals while another works.
[[noreturn]] void endBySignal(std::string_view line, int signal);

}  // namespace velloran
