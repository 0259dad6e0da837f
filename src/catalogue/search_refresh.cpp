// The refresh of the search index on a thread of its own, one at a time, and its stop.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "catalogue/prompt_search.h"
#include "catalogue/search_files.h"
#include "platform/call_list.h"
#include "platform/file_system.h"

namespace velloran {

namespace {

// The refresh's thread is detached: it tells its end through `running` and `ended`, and
// whoever waits for it (a stop, the program's end) waits on those.
struct Refresh {
    std::mutex mutex;
    std::condition_variable ended;
    bool running = false;
    bool again = false;     // asked for again while running: the catalogue may have changed
    std::string directory;  // of the refresh under way, absolute
    std::shared_ptr<searching::IndexBuild> build;
};

// Who is told of a refresh that left the index current.
CallList& listeners() {
    static CallList* l = new CallList;  // kept for the whole process
    return *l;
}

void tellRefreshed() { listeners().callAll(); }

// Kept for the whole process: a thread still running at exit is no reason to abort.
Refresh& refresh() {
    static Refresh* r = new Refresh;
    return *r;
}

std::string absoluteDirectory(const std::string& directory) {
    if (!directory.empty() && directory.front() == '/') return directory;
    const auto cwd = currentDirectory();
    if (!cwd) return directory;
    return directory.empty() ? *cwd : *cwd + "/" + directory;
}

void refreshLoop(std::string directory, std::shared_ptr<searching::IndexBuild> build) {
    auto& r = refresh();
    for (;;) {
        const auto files = searchFilesIn(directory);
        std::string reason;
        if (!build->stopped() && !searching::indexCurrent(files, searchNames(), reason) &&
            build->run(files, searchNames(), reason)) {
            tellRefreshed();
        }
        std::lock_guard lock(r.mutex);
        if (!r.again || build->stopped()) {
            r.running = false;
            r.ended.notify_all();
            return;
        }
        r.again = false;
        directory = r.directory;
    }
}

}  // namespace

void refreshSearchIndex(std::string directory) {
    const std::string absolute = absoluteDirectory(directory);
    auto& r = refresh();
    std::lock_guard lock(r.mutex);
    if (r.running) {
        r.again = true;
        r.directory = absolute;
        return;
    }
    r.running = true;
    r.again = false;
    r.directory = absolute;
    r.build = std::make_shared<searching::IndexBuild>();
    try {
        std::thread(refreshLoop, absolute, r.build).detach();
    } catch (const std::system_error&) {
        r.running = false;  // no thread to spare: the searches read the catalogue meanwhile
        r.ended.notify_all();
    }
}

bool searchIndexCurrent(std::string directory) {
    std::string reason;
    return searching::indexCurrent(searchFilesIn(directory), searchNames(), reason);
}

void stopSearchIndexRefresh() {
    auto& r = refresh();
    std::unique_lock lock(r.mutex);
    if (r.build) r.build->stop();
    r.again = false;
    r.ended.wait(lock, [&r] { return !r.running; });
}

SearchIndexListener::SearchIndexListener(std::function<void()> refreshed) {
    listeners().add(this, std::move(refreshed));
}

SearchIndexListener::~SearchIndexListener() { listeners().remove(this); }

void waitForSearchIndexRefresh() {
    auto& r = refresh();
    std::unique_lock lock(r.mutex);
    r.ended.wait(lock, [&r] { return !r.running; });
}

bool buildSearchIndex(const std::string& directory, std::string& reason, bool evenWhenCurrent,
                      searching::IndexBuild* build) {
    const auto files = searchFilesIn(directory);
    if (!evenWhenCurrent && searching::indexCurrent(files, searchNames(), reason)) return true;
    searching::IndexBuild own;
    return (build != nullptr ? *build : own).run(files, searchNames(), reason);
}

}  // namespace velloran
