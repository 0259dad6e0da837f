#include "cli/watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "cli/terminal.h"
#include "platform/directory.h"

namespace velloran::cli {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t ChangeMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE |
                                     IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                     IN_MOVE_SELF | IN_ONLYDIR;
constexpr std::uint32_t GoneMask = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;

// A file descriptor closed at the end of the scope.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// The directory to watch and the pattern a template file's name matches in it, as the scan
// lists them: "*.tp*" in a directory, or after the prefix's last part.
void watchedPlace(const std::string& templateDir, std::string& directory, std::string& pattern) {
    struct stat st {};
    if (::stat(templateDir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        directory = templateDir;
        pattern = "*.tp*";
        return;
    }
    const auto slash = templateDir.rfind('/');
    directory = slash == std::string::npos ? "." : templateDir.substr(0, slash + 1);
    pattern = templateDir.substr(slash == std::string::npos ? 0 : slash + 1) + "*.tp*";
}

enum class Seen { Nothing, Change, Gone };

// Reads the queued events; a change to a template file's name, or a lost event, is a change.
Seen readEvents(int fd, const std::string& pattern) {
    alignas(inotify_event) char buffer[16384];
    Seen seen = Seen::Nothing;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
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
            // The listing leaves out hidden files, as editors' swap files are.
            if (!name.empty() && name.front() != '.' && matchesPattern(name, pattern)) {
                seen = Seen::Change;
            }
        }
    }
}

}  // namespace

int watchImports(const std::string& templateDir, const std::function<void()>& import) {
    std::string directory;
    std::string pattern;
    watchedPlace(templateDir, directory, pattern);

    // The stopping signals are read from a descriptor between imports, never handled amid one.
    sigset_t stops;
    sigemptyset(&stops);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, s);
    sigprocmask(SIG_BLOCK, &stops, nullptr);
    Descriptor signals{::signalfd(-1, &stops, SFD_CLOEXEC | SFD_NONBLOCK)};
    Descriptor changes{::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)};
    if (signals.fd < 0 || changes.fd < 0 ||
        ::inotify_add_watch(changes.fd, directory.c_str(), ChangeMask) < 0) {
        std::fprintf(stderr, "%s: cannot watch %s: %s\n", ProgramName, printable(directory).c_str(),
                     std::strerror(errno));
        return 1;
    }

    import();
    std::optional<Clock::time_point> due;  // when the next import runs, after a change
    for (;;) {
        int timeout = -1;
        if (due) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now()).count();
            timeout = static_cast<int>(std::max<decltype(left)>(left, 0));
        }
        pollfd fds[2] = {{signals.fd, POLLIN, 0}, {changes.fd, POLLIN, 0}};
        if (::poll(fds, 2, timeout) < 0) {
            if (errno == EINTR) continue;
            std::fprintf(stderr, "%s: cannot watch %s: %s\n", ProgramName,
                         printable(directory).c_str(), std::strerror(errno));
            return 1;
        }
        if ((fds[0].revents & POLLIN) != 0) return 0;
        if ((fds[1].revents & POLLIN) != 0) {
            switch (readEvents(changes.fd, pattern)) {
            case Seen::Gone:
                std::fprintf(stderr,
                             "%s: %s was removed or moved away; the watch ends, the catalogue "
                             "holds the last import\n",
                             ProgramName, printable(directory).c_str());
                return 1;
            case Seen::Change: due = Clock::now() + QuietMoment; break;
            case Seen::Nothing: break;
            }
        }
        if (due && Clock::now() >= *due) {
            due.reset();
            import();
        }
    }
}

}  // namespace velloran::cli
