// Waiting for changes to the files of one directory whose names a caller's test accepts, and for
// the stopping signals (SIGINT, SIGTERM, SIGHUP), which are held back from the moment the watch
// opens and read only while it waits.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velloran {

class DirectoryWatch {
public:
    enum class Seen {
        Nothing,  // the time ran out, or a signal handler interrupted the wait
        Change,   // a matching file was created, deleted, written or moved in or out
        Gone,     // the directory was removed, moved away or unmounted
        Stop,     // a stopping signal came
        Failed,   // the wait failed; errno says why
    };

    DirectoryWatch() = default;
    DirectoryWatch(const DirectoryWatch&) = delete;
    DirectoryWatch& operator=(const DirectoryWatch&) = delete;
    ~DirectoryWatch();

    // Holds back the stopping signals and starts watching `directory` for changes to the names
    // that `watched` accepts. False, with errno set, when it cannot watch.
    bool open(const std::string& directory, std::function<bool(std::string_view)> watched);
    // Waits for a stop, a change or the directory's going, at most `timeout` when one is
    // given. A stop comes before what the directory saw meanwhile; a lost event is a change.
    Seen wait(std::optional<std::chrono::milliseconds> timeout);
    // The watched names that changed since the last call, each once (a lost event names none).
    std::vector<std::string> takeNames();

private:
    Seen readEvents();
    std::function<bool(std::string_view)> watched_;
    std::vector<std::string> names_;  // changed since the last takeNames, in the order seen
    int signals_ = -1;                // a signalfd of the stopping signals
    int changes_ = -1;                // an inotify descriptor
};

}  // namespace velloran
