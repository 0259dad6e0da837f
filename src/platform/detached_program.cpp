#include "platform/detached_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <system_error>
#include <thread>

extern char** environ;

namespace velloran {

namespace {

// posix_spawn's settings, released however the start ends.
struct SpawnSettings {
    posix_spawnattr_t attributes{};
    posix_spawn_file_actions_t actions{};
    SpawnSettings() {
        posix_spawnattr_init(&attributes);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnSettings() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;
};

// Waits for the program's end on a thread of its own, so it is reaped whenever it ends.
void reapWhenEnded(pid_t pid) {
    try {
        std::thread([pid] {
            while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the program still runs, and is reaped when this one ends.
    }
}

}  // namespace

bool startDetached(const std::vector<std::string>& words, std::string& why) {
    if (words.empty() || words.front().empty()) {
        why = "no program named";
        return false;
    }
    std::vector<char*> argv;
    for (const std::string& word : words) {
        if (word.find('\0') != std::string::npos) {
            why = "an argument holds a NUL character";
            return false;
        }
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);

    SpawnSettings s;
    // Its own session (no signals from this program's terminal), every signal at its default
    // and none blocked, whatever this program's threads have set.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&s.attributes, &none);
    posix_spawnattr_setsigdefault(&s.attributes, &all);
    posix_spawnattr_setflags(&s.attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // Nothing this program holds open (data files, their locks) goes with it.
    posix_spawn_file_actions_addopen(&s.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&s.actions, STDERR_FILENO + 1);

    pid_t pid = 0;
    const int rc =
        posix_spawnp(&pid, argv.front(), &s.actions, &s.attributes, argv.data(), environ);
    if (rc != 0) {
        why = words.front() + ": " + std::strerror(rc);
        return false;
    }
    reapWhenEnded(pid);
    return true;
}

}  // namespace velloran
