// Where export writes a document named by --output, chosen by the type of what the path finally
// names, symbolic links followed: a regular file, or nothing, is replaced atomically in its own
// directory; a FIFO or a character device is written directly; anything else is refused.
#pragma once

#include <cstdio>
#include <string>
#include <utility>

#include "platform/atomic_file.h"

namespace velloran {

class OutputFile {
public:
    // `interrupted`: how the line begins that a signal interrupting the writing of a new file
    // writes on stderr (see AtomicFile).
    explicit OutputFile(std::string interrupted) : file_(std::move(interrupted)) {}
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Closes a FIFO or device that was not committed; a new file that was not is removed.
    ~OutputFile();

    // Opens the output for `path`: a new file that replaces the regular file it names (keeping
    // that file's mode and owner) or takes the name it gives, or the FIFO or character device
    // it names, opened for writing without waiting for a reader. False, with `error` set to
    // the reason, when it cannot be opened or is of a type that is not written to.
    bool open(const std::string& path, std::string& error);
    // The stream to write the document to; valid while the output is open.
    std::FILE* stream() const { return direct_ != nullptr ? direct_ : file_.stream(); }
    // Ends the document: the new file is put in place, or the FIFO or device is flushed and
    // closed. False, with `error` set, when that fails; a replaced file is then as it was.
    bool commit(std::string& error);

private:
    AtomicFile file_;              // the new file, when a regular file is replaced or made
    std::FILE* direct_ = nullptr;  // the FIFO or device, when one is written
};

// The path that `path` finally names, with every symbolic link followed, also when the last
// one names nothing; `path` itself when it is no link. False, with `error` set, when a link
// cannot be read or there are too many.
bool finalName(const std::string& path, std::string& out, std::string& error);

}  // namespace velloran
