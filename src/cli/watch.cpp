#include "cli/watch.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cli/terminal.h"
#include "platform/child_process.h"
#include "platform/directory_watch.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/text/directory.h"

namespace velloran::cli {

namespace {

using Clock = std::chrono::steady_clock;

// The directory to watch and the pattern a template file's name matches in it, as the scan
// lists them: "*.tp*" in a directory, or after the prefix's last part.
void watchedPlace(const std::string& templateDir, std::string& directory, std::string& pattern) {
    if (isDirectory(templateDir)) {
        directory = templateDir;
        pattern = "*.tp*";
        return;
    }
    const auto slash = templateDir.rfind('/');
    directory = slash == std::string::npos ? "." : templateDir.substr(0, slash + 1);
    pattern = templateDir.substr(slash == std::string::npos ? 0 : slash + 1) + "*.tp*";
}

// The status an import's child process ends with when its import may pass.
constexpr int MayPassStatus = 75;

// Runs one import in a child process and waits for its end. The child inherits the held-back
// stopping signals: Ctrl+C reaches the whole process group, and the import runs to its end.
ImportOutcome importInChild(const WatchedImport& import, const std::vector<std::string>& names) {
    std::fflush(stdout);
    std::fflush(stderr);
    ChildProcess child;
    switch (child.start(false)) {
    case ChildProcess::Side::Failed:
        std::fprintf(stderr, "%s: cannot start the import: %s\n", ProgramName,
                     std::strerror(errno));
        return ImportOutcome::MayPass;
    case ChildProcess::Side::Child:
        // A warning that ends the import ends the child with the status that tells the watch
        // whether trying again may help.
        warningsOnStderr().haltWhenItMayPass(MayPassStatus);
        switch (import(names)) {
        case ImportOutcome::Stored: std::exit(0);
        case ImportOutcome::MayPass: std::exit(MayPassStatus);
        case ImportOutcome::Failed: std::exit(1);
        }
        std::exit(1);
    case ChildProcess::Side::Parent: break;
    }
    const auto end = child.wait();
    if (!end) return ImportOutcome::Failed;
    if (end->exited) {
        if (end->status == 0) return ImportOutcome::Stored;
        return end->status == MayPassStatus ? ImportOutcome::MayPass : ImportOutcome::Failed;
    }
    // Killed (by the system, short of memory, or by a user): its transaction is all or nothing.
    std::fprintf(stderr,
                 "%s: the import was ended by signal %d (%s); the catalogue holds this import or "
                 "the one before, whole\n",
                 ProgramName, end->signal, signalText(end->signal).c_str());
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

    DirectoryWatch watch;
    // The listing leaves out hidden files, as editors' swap files are.
    const auto watched = [pattern](std::string_view name) {
        return !name.empty() && name.front() != '.' && matchesPattern(name, pattern);
    };
    if (!watch.open(directory, watched)) {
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
        std::optional<std::chrono::milliseconds> timeout;
        if (due != Never) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now());
            timeout = std::max(left, std::chrono::milliseconds(0));
        }
        switch (watch.wait(timeout)) {
        case DirectoryWatch::Seen::Stop: return 0;
        case DirectoryWatch::Seen::Failed:
            std::fprintf(stderr, "%s: cannot watch %s: %s\n", ProgramName,
                         printable(directory).c_str(), std::strerror(errno));
            return 1;
        case DirectoryWatch::Seen::Gone:
            std::fprintf(stderr,
                         "%s: %s was removed or moved away; the watch ends, the catalogue "
                         "holds the last import\n",
                         ProgramName, printable(directory).c_str());
            return 1;
        case DirectoryWatch::Seen::Change:
            for (auto& name : watch.takeNames()) changed.insert(std::move(name));
            // A change replaces a pending retry, and the back-off starts anew.
            due = Clock::now() + QuietMoment;
            delays.restart();
            break;
        case DirectoryWatch::Seen::Nothing: break;
        }
        if (due != Never && Clock::now() >= due) {
            due = Never;
            importNow();
        }
    }
}

}  // namespace velloran::cli
