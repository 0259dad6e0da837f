// Reading a text file line by line: the template files and the template viewer's source.
// One record per line, `ASC.TEXTLINE`; the file's bytes are never written.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/text.h"

namespace velloran {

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
    // conflict) or 90.
    void open(std::uint8_t mode);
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
    std::unique_ptr<Reader> reader_;
};

// Decodes a line's bytes to UTF-8 as TextFile does (UTF-8 if valid, else Windows-1252; NUL
// becomes U+FFFD) and cuts the result to `maxCharacters`. `truncated` says the bytes are a cut
// prefix of a longer line, so an incomplete UTF-8 sequence at their very end is ignored.
std::string decodeLine(std::string_view bytes, std::int64_t maxCharacters, bool truncated = false);

// The Windows-1252 bytes a UTF-8 text was decoded from, when every character of it has a byte
// in that code page; nullopt otherwise. Undoes decodeLine for a text that was not UTF-8.
std::optional<std::string> encodeWindows1252(std::string_view text);

}  // namespace velloran
