// Reading a text file line by line: the template files and the template viewer's source.
// One record per line, `ASC.TEXTLINE`; the file's bytes are never written.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/text/text.h"

namespace velloran {

// The bytes a file name the catalogue stores stands for on disk: the name itself when it leads
// to something, else the bytes it was decoded from as Windows-1252 (a file name that is not
// UTF-8, as the scan stores it) when those lead to something, else the name as it is. A relative
// name is taken from the current directory.
std::string nameOnDisk(std::string_view name);

// How a line is read:
// - LF ends a line; a CR right before it is dropped; a last line without LF counts.
// - A line that is valid UTF-8 is taken as UTF-8; any other line as Windows-1252, converted to
//   UTF-8. NUL bytes become U+FFFD, so stored text never carries a NUL.
// - The record holds the first 4096 characters of a line; the rest of a longer line is read
//   past and dropped, so the next record is always the next line of the file and line
//   numbers stay those of the file.
class TextFile {
public:
    static constexpr int LineWidth = 4096;

    // `options` are driver options; "/FILEBUFFERS=n" sets the read buffer to n × 512 bytes.
    explicit TextFile(std::string_view options = "/FILEBUFFERS=5000");
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;
    ~TextFile();

    // The path the file is opened under; taken as bytes, exactly as given.
    void setName(std::string_view path) { name_.assign(path); }
    const std::string& name() const { return name_; }

    // Opens for reading. The mode's access must be read-only (0x00 access nibble), e.g. 0x20:
    // read, others may read but not write; a mode asking for write access is refused with 5.
    // Sets 0, 2 (missing), 5 (refused, a directory, or write access asked), 32 (a sharing
    // conflict) or 90. A name that leads to no file but was decoded from Windows-1252 (a file
    // name that is not UTF-8, as the scan stores it) opens the file by the bytes it came from,
    // and the name becomes those bytes.
    void open(std::uint8_t mode);
    // Whether an open waits for as long as another program holds the file's whole-file lock
    // (a viewer, which holds up no other window meanwhile), or about a second (the default: a
    // scan must not stop for good on one file).
    void setWaitsForOtherPrograms(bool waits) { waitsForOthers_ = waits; }
    // The open file's size in bytes when it opened, or -1 while it is closed.
    std::int64_t size() const;
    void close();
    bool isOpen() const;
    // Positions the file before its first line.
    void setToStart();
    // Reads the next line into the record. Sets 0, 33 at the end of the file, or 90 on a read
    // error (the lines read before stay valid). Returns whether a line was read.
    bool next();

    // The record: the current line decoded to UTF-8 and cut to 4096 characters (trailing
    // blanks are not part of it, as with every text field).
    std::string_view line();
    // The current line's bytes as read (no LF or CR), at most the bytes its first 4096
    // characters can take. Cheap; lets a caller skip lines that cannot matter before decoding.
    std::string_view rawLine() const;
    // Whether rawLine() is a cut prefix of a longer line; decodeLine needs to know.
    bool rawLineCut() const;

private:
    struct Reader;
    std::string name_;
    std::size_t bufferSize_;
    bool waitsForOthers_ = false;
    std::unique_ptr<Reader> reader_;
};

}  // namespace velloran
