#include "platform/directory_watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <utility>

namespace velloran {

namespace {

constexpr std::uint32_t ChangeMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE |
                                     IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                     IN_MOVE_SELF | IN_ONLYDIR;
constexpr std::uint32_t GoneMask = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;

}  // namespace

DirectoryWatch::~DirectoryWatch() {
    if (changes_ >= 0) ::close(changes_);
    if (signals_ >= 0) ::close(signals_);
}

bool DirectoryWatch::open(const std::string& directory,
                          std::function<bool(std::string_view)> watched) {
    watched_ = std::move(watched);
    // The stopping signals are read from a descriptor between imports, never handled amid one.
    sigset_t stops;
    sigemptyset(&stops);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, s);
    sigprocmask(SIG_BLOCK, &stops, nullptr);
    signals_ = ::signalfd(-1, &stops, SFD_CLOEXEC | SFD_NONBLOCK);
    changes_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    return signals_ >= 0 && changes_ >= 0 &&
           ::inotify_add_watch(changes_, directory.c_str(), ChangeMask) >= 0;
}

DirectoryWatch::Seen DirectoryWatch::wait(std::optional<std::chrono::milliseconds> timeout) {
    const int milliseconds = timeout ? static_cast<int>(timeout->count()) : -1;
    pollfd fds[2] = {{signals_, POLLIN, 0}, {changes_, POLLIN, 0}};
    if (::poll(fds, 2, milliseconds) < 0) return errno == EINTR ? Seen::Nothing : Seen::Failed;
    if ((fds[0].revents & POLLIN) != 0) return Seen::Stop;
    if ((fds[1].revents & POLLIN) != 0) return readEvents();
    return Seen::Nothing;
}

// Reads the queued events; a change to a watched name, or a lost event, is a change.
DirectoryWatch::Seen DirectoryWatch::readEvents() {
    alignas(inotify_event) char buffer[16384];
    Seen seen = Seen::Nothing;
    for (;;) {
        const ssize_t n = ::read(changes_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return seen;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if ((event->mask & GoneMask) != 0) return Seen::Gone;
            if ((event->mask & IN_Q_OVERFLOW) != 0) {
                seen = Seen::Change;
                continue;
            }
            if (event->len == 0) continue;
            const std::string_view name(event->name);
            if (watched_(name)) {
                seen = Seen::Change;
                if (std::find(names_.begin(), names_.end(), name) == names_.end())
                    names_.emplace_back(name);
            }
        }
    }
}

std::vector<std::string> DirectoryWatch::takeNames() { return std::exchange(names_, {}); }

}  // namespace velloran
