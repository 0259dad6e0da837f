#include "cli/watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cli/terminal.h"
#include "platform/directory.h"
#include "platform/error.h"
#include "platform/windows/message_box.h"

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
// The names of the template files changed are added to `names`.
Seen readEvents(int fd, const std::string& pattern, std::set<std::string>& names) {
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
                names.emplace(name);
            }
        }
    }
}

// The status an import's child process ends with when its import may pass.
constexpr int MayPassStatus = 75;

// The data files' messages of an import's child process: as the program writes them, but a
// warning that ends the import ends the child with the status that tells the watch whether
// trying again may help.
class ChildMessages final : public MessageService {
public:
    explicit ChildMessages(MessageService& messages) : messages_(messages) {}
    int message(const MessageRequest& request) override {
        mayPass_ = mayPassByItself(lastError(), driverErrorCode());
        return messages_.message(request);
    }
    [[noreturn]] void halt(int exitCode, std::string_view text) override {
        (void)text;
        std::exit(mayPass_ ? MayPassStatus : exitCode);
    }

private:
    MessageService& messages_;
    bool mayPass_ = false;
};

// Runs one import in a child process and waits for its end. The child inherits the held-back
// stopping signals: Ctrl+C reaches the whole process group, and the import runs to its end.
ImportOutcome importInChild(const WatchedImport& import, const std::vector<std::string>& names) {
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    if (child < 0) {
        std::fprintf(stderr, "%s: cannot start the import: %s\n", ProgramName,
                     std::strerror(errno));
        return ImportOutcome::MayPass;
    }
    if (child == 0) {
        static ChildMessages childMessages(messages());
        setMessageService(&childMessages);
        switch (import(names)) {
        case ImportOutcome::Stored: std::exit(0);
        case ImportOutcome::MayPass: std::exit(MayPassStatus);
        case ImportOutcome::Failed: std::exit(1);
        }
        std::exit(1);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return ImportOutcome::Failed;
    }
    if (WIFEXITED(status)) {
        if (WEXITSTATUS(status) == 0) return ImportOutcome::Stored;
        return WEXITSTATUS(status) == MayPassStatus ? ImportOutcome::MayPass
                                                    : ImportOutcome::Failed;
    }
    // Killed (by the system, short of memory, or by a user): its transaction is all or nothing.
    std::fprintf(stderr,
                 "%s: the import was ended by signal %d (%s); the catalogue holds this import or "
                 "the one before, whole\n",
                 ProgramName, WTERMSIG(status), strsignal(WTERMSIG(status)));
    return ImportOutcome::Failed;
}

std::string waitText(RetryDelays::Wait wait) {
    if (wait.count() % 1000 == 0) return std::to_string(wait.count() / 1000) + " s";
    return std::to_string(wait.count()) + " ms";
}

}  // namespace

int watchImports(const std::string& templateDir, const WatchedImport& import, RetryDelays delays) {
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

    // When the next import runs, after a change or for a retry; never while none is due.
    constexpr auto Never = Clock::time_point::max();
    auto due = Never;
    // The names reported since the last import that was stored: an import that is tried
    // again still reads them.
    std::set<std::string> changed;
    auto importNow = [&] {
        const ImportOutcome outcome =
            importInChild(import, std::vector<std::string>(changed.begin(), changed.end()));
        if (outcome == ImportOutcome::Stored) changed.clear();
        switch (outcome) {
        case ImportOutcome::Stored: break;
        case ImportOutcome::MayPass: {
            const auto wait = delays.next();
            std::fprintf(stderr, "%s: trying the import again in %s\n", ProgramName,
                         waitText(wait).c_str());
            due = Clock::now() + wait;
            return;
        }
        case ImportOutcome::Failed:
            std::fprintf(stderr, "%s: the import is tried again once the template files change\n",
                         ProgramName);
            break;
        }
        delays.restart();
    };
    importNow();
    for (;;) {
        int timeout = -1;
        if (due != Never) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now()).count();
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
            switch (readEvents(changes.fd, pattern, changed)) {
            case Seen::Gone:
                std::fprintf(stderr,
                             "%s: %s was removed or moved away; the watch ends, the catalogue "
                             "holds the last import\n",
                             ProgramName, printable(directory).c_str());
                return 1;
            case Seen::Change:
                // A change replaces a pending retry, and the back-off starts anew.
                due = Clock::now() + QuietMoment;
                delays.restart();
                break;
            case Seen::Nothing: break;
            }
        }
        if (due != Never && Clock::now() >= due) {
            due = Never;
            importNow();
        }
    }
}

}  // namespace velloran::cli
