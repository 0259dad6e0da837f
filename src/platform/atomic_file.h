// Writing a file atomically: the content goes to a new temporary file in the target's
// directory, which replaces the target by a rename only once it is complete and on disk.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>

namespace velloran {

// The mode and owner of a file that is replaced, for the file that replaces it.
struct FileOwnership {
    mode_t mode = 0;  // the permission bits, set-id and sticky bits included
    uid_t owner = 0;
    gid_t group = 0;
};

// States: closed (no temporary file), open (the temporary file exists and takes the content),
// and back to closed by commit or discard. While a temporary file exists, every signal whose
// usual effect ends the process and that is not ignored removes it: an interruption (SIGINT,
// SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGXCPU, the real-time signals ...) then ends
// the program with exit status 128 + the signal's number and a line on stderr, the opener's
// words followed by the target's path and " is as it was"; a fault (SIGSEGV, SIGABRT ...) takes its
// usual effect afterwards. SIGXFSZ is ignored, so that a write beyond the file size limit fails
// like any other.
class AtomicFile {
public:
    // `interrupted`: how the line an interruption writes begins.
    explicit AtomicFile(std::string interrupted) : interrupted_(std::move(interrupted)) {}
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    // Removes the temporary file of a file that was opened and neither committed nor discarded.
    ~AtomicFile();

    // Creates the temporary file for `target` with the permissions a new file gets (0666 less
    // the umask), or with the mode and owner of `keep` when given. False, with `error` set to
    // the reason, when it cannot be created or given them.
    bool open(const std::string& target, std::string& error,
              const std::optional<FileOwnership>& keep = std::nullopt);
    // The stream to write the content to; valid while the file is open.
    std::FILE* stream() const { return stream_; }
    // Flushes the content, syncs it to disk and renames the temporary file over the target.
    // False, with `error` set, when any step fails; the temporary file is then removed and the
    // target left as it was.
    bool commit(std::string& error);
    // Removes the temporary file; the target is left as it was.
    void discard();

private:
    void finish();
    std::string interrupted_;
    std::string target_;
    std::string temporary_;  // the temporary file's path; empty when closed
    std::FILE* stream_ = nullptr;
};

}  // namespace velloran
