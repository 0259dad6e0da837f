// Watching a template directory: after the first import, the catalogue is imported again once
// its template files have stopped changing for a moment, until SIGINT, SIGTERM or SIGHUP;
// an import kept from being stored by something that may pass is tried again after a back-off.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace velloran::cli {

// How long the template files must stay unchanged before the next import.
inline constexpr std::chrono::milliseconds QuietMoment{300};

// What an import came to: stored; failed for a reason that stays until someone changes
// something (no data file, a read-only file, a directory that cannot be listed); or not stored
// for a reason that may pass by itself (another program's lock, a full disk, an I/O error).
enum class ImportOutcome { Stored, Failed, MayPass };

// The waits before the retries of an import that may pass: `first`, then twice the wait
// before, at most `longest`; from `first` again after a restart.
class RetryDelays {
public:
    using Wait = std::chrono::milliseconds;
    constexpr RetryDelays(Wait first = std::chrono::seconds(1),
                          Wait longest = std::chrono::seconds(30))
        : first_(first), longest_(longest), next_(first) {}
    // The wait before the next retry.
    Wait next() {
        const Wait wait = next_;
        next_ = std::min(next_ * 2, longest_);
        return wait;
    }
    void restart() { next_ = first_; }

private:
    Wait first_;
    Wait longest_;
    Wait next_;
};

// Watches the directory of `templateDir` (the directory itself, or the one a prefix lies in) for
// template files (*.tp*, after the prefix) created, deleted, written, or moved in or out; runs
// `import` once at the start and once after each burst of changes (given the names of the files
// the system reported changed since the last import; none at the start), each time in a child
// process of its own, so that a data file's warning that ends an import ends that import only. One
// that may pass is run again after the next of `delays`, with a line saying so, until one is stored
// or the files change (which restarts the delays). The stopping signals are held back while an
// import runs, so a stop comes between imports and the catalogue is whole. Returns the exit
// status: 0 after a stop by signal, 1 when the directory cannot be watched or is removed or
// moved away.
using WatchedImport = std::function<ImportOutcome(const std::vector<std::string>& changedNames)>;
int watchImports(const std::string& templateDir, const WatchedImport& import,
                 RetryDelays delays = {});

}  // namespace velloran::cli
