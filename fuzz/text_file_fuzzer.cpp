// Fuzzes the text-file line reader. The input's bytes are written to a file, which is read with
// a buffer of 512 bytes (so lines of a few kilobytes already span many refills, as lines of
// megabytes do with the default buffer) and with the default buffer. Each reading must give the
// lines a plain split at LF gives, each decoded to at most 4096 characters of UTF-8 without NUL.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "harness.h"
#include "platform/error.h"
#include "platform/text/encoding.h"
#include "platform/text/text.h"
#include "platform/text/text_file.h"

namespace {

using namespace velloran;
using fuzz::check;

// The lines of a file as a plain split finds them: LF ends a line and a CR right before it is
// dropped; a last line without LF counts, CR and all.
std::vector<std::string_view> splitLines(std::string_view bytes) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const auto lf = bytes.find('\n', start);
        if (lf == std::string_view::npos) {
            lines.push_back(bytes.substr(start));
            break;
        }
        auto line = bytes.substr(start, lf - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = lf + 1;
    }
    return lines;
}

void writeFile(const std::string& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    check(fd >= 0, "the input file can be written");
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
        check(n > 0, "the input is written");
        done += static_cast<std::size_t>(n);
    }
    check(::close(fd) == 0, "the input file is closed");
}

void readAndCompare(TextFile& file, const std::string& path,
                    const std::vector<std::string_view>& expected) {
    file.setName(path);
    file.open(0x40);
    check(lastError() == error::NoError, "the file opens");
    std::size_t count = 0;
    while (file.next()) {
        check(count < expected.size(), "no more lines than the split gives");
        const auto bytes = expected[count++];
        // The record keeps the bytes of the line's first 4096 characters.
        const auto kept = bytes.size() > static_cast<std::size_t>(TextFile::LineWidth)
                              ? cutToCharacters(bytes, TextFile::LineWidth)
                              : bytes;
        check(file.rawLine() == kept, "the raw line is the line's kept bytes");
        const auto line = file.line();
        check(fuzz::isUtf8(line), "the line is UTF-8");
        check(fuzz::utf8Characters(line) <= TextFile::LineWidth,
              "the line has at most 4096 characters");
        check(line.find('\0') == std::string_view::npos, "the line holds no NUL");
        check(line.empty() || line.back() != ' ', "the line has no trailing blank");
        check(line ==
                  trimTrailing(decodeLine(kept, TextFile::LineWidth, kept.size() < bytes.size())),
              "the line is decoded as decodeLine decodes it");
        if (bytes.size() <= static_cast<std::size_t>(TextFile::LineWidth) && fuzz::isUtf8(bytes) &&
            bytes.find('\0') == std::string_view::npos) {
            check(line == trimTrailing(bytes), "a short UTF-8 line is taken as it stands");
        }
    }
    check(lastError() == error::NoMoreRecords, "reading ends at the end of the file");
    check(count == expected.size(), "every line of the split is read");

    // Reading again from the start gives the first line again.
    file.setToStart();
    check(lastError() == error::NoError, "the file goes back to its start");
    check(file.next() == !expected.empty(), "the first line is read again");
    if (!expected.empty()) {
        check(file.rawLine() == cutToCharacters(expected[0], TextFile::LineWidth),
              "the first line is the same again");
    }
    file.close();
    check(lastError() == error::NoError, "the file closes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = fuzz::sandbox() + "/input.tpl";
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    writeFile(path, bytes);
    const auto expected = splitLines(bytes);
    std::size_t lineFeeds = 0;
    for (const char c : bytes) lineFeeds += c == '\n';
    check(expected.size() == lineFeeds + (bytes.empty() || bytes.back() == '\n' ? 0 : 1),
          "one line per LF, and one for a last line without LF");
    // Kept from input to input, as the scan keeps its reader, so their buffers are reused.
    static TextFile small("/FILEBUFFERS=1");
    static TextFile standard;
    readAndCompare(small, path, expected);
    readAndCompare(standard, path, expected);
    return 0;
}
