#include "platform/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>
#include <utility>

#include "platform/share_lock.h"

namespace velloran {

namespace {

constexpr std::size_t BlockSize = 512;            // one "file buffer" of the driver option
constexpr std::int64_t DefaultBuffers = 5000;     // about 2.5 MB
constexpr std::int64_t MaxBuffers = 20000;        // about 10 MB
// Each read() asks for at most this many bytes, so the lines are found while the fresh bytes
// are still in the processor's cache; one read of megabytes would have pushed them out.
constexpr std::size_t ReadChunk = 64 * 1024;
// Reads land on a 64-byte boundary of a page-aligned buffer: the kernel's copy slows to less
// than half its speed when the destination lies just past a page boundary.
constexpr std::size_t ReadAlignment = 64;
constexpr std::align_val_t BufferAlignment{4096};

struct AlignedDelete {
    void operator()(char* p) const { ::operator delete[](p, BufferAlignment); }
};

// The most bytes LineWidth characters can take (four per character); a longer line keeps
// only this many of its bytes while the rest is read past.
constexpr std::size_t KeptBytes = 4 * static_cast<std::size_t>(TextFile::LineWidth);

std::string_view trimBlanks(std::string_view text) {
    const auto begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos) return {};
    const auto end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

// The read buffer's size from driver options such as "/FILEBUFFERS=5000". Options are
// separated by '/'; names ignore letter case; unknown options and values that are not a
// whole number are ignored; the count is kept within [1, MaxBuffers].
std::size_t bufferSizeFor(std::string_view options) {
    std::int64_t count = DefaultBuffers;
    std::size_t at = options.find('/');
    while (at != std::string_view::npos) {
        const auto nextSlash = options.find('/', at + 1);
        const auto item = options.substr(
            at + 1, nextSlash == std::string_view::npos ? std::string_view::npos : nextSlash - at - 1);
        at = nextSlash;
        const auto eq = item.find('=');
        if (eq == std::string_view::npos) continue;
        if (upper(trimBlanks(item.substr(0, eq))) != "FILEBUFFERS") continue;
        auto value = trimBlanks(item.substr(eq + 1));
        bool negative = false;
        if (!value.empty() && (value.front() == '+' || value.front() == '-')) {
            negative = value.front() == '-';
            value.remove_prefix(1);
        }
        if (value.empty()) continue;
        std::int64_t n = 0;
        bool digits = true;
        for (const char ch : value) {
            if (ch < '0' || ch > '9') {
                digits = false;
                break;
            }
            n = std::min<std::int64_t>(n * 10 + (ch - '0'), MaxBuffers);
        }
        if (!digits) continue;
        count = std::clamp<std::int64_t>(negative ? -n : n, 1, MaxBuffers);
    }
    return static_cast<std::size_t>(count) * BlockSize;
}

// Position of the first NUL or non-ASCII byte, or the size when there is none. Looks at
// eight bytes at a time: most template lines are plain ASCII.
std::size_t plainAsciiLength(std::string_view bytes) {
    constexpr std::uint64_t Ones = 0x0101010101010101ULL;
    constexpr std::uint64_t Highs = 0x8080808080808080ULL;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        if (((w & Highs) | ((w - Ones) & ~w & Highs)) != 0) break;
    }
    for (; i < n; ++i) {
        if (p[i] == 0 || p[i] >= 0x80) return i;
    }
    return n;
}

// Whether bytes[from...] is valid UTF-8: no overlong forms, no surrogates, nothing above
// U+10FFFF. With `truncated`, a sequence cut off by the end of the bytes is allowed;
// `keep` receives the length without it.
bool validUtf8(std::string_view bytes, std::size_t from, bool truncated, std::size_t& keep) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = from;
    while (i < n) {
        const unsigned lead = p[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        unsigned low = 0x80;   // range of the second byte
        unsigned high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;   // overlong below U+0800
            if (lead == 0xED) high = 0x9F;  // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;   // overlong below U+10000
            if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
        } else {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            if (i + k >= n) {
                if (!truncated) return false;
                keep = i;
                return true;
            }
            const unsigned byte = p[i + k];
            if (byte < (k == 1 ? low : 0x80) || byte > (k == 1 ? high : 0xBF)) return false;
        }
        i += length;
    }
    keep = n;
    return true;
}

constexpr std::string_view Replacement = "\xEF\xBF\xBD";  // U+FFFD, in place of NUL

// Windows-1252 0x80..0x9F; the five bytes the code page leaves undefined map to the C1
// controls of the same value.
constexpr char16_t Windows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

void appendCodePoint(std::string& out, unsigned cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// decodeLine into a string whose capacity is reused from line to line.
void decodeInto(std::string& out, std::string_view bytes, std::int64_t maxCharacters,
                bool truncated) {
    out.clear();
    if (maxCharacters <= 0) return;
    const auto ascii = plainAsciiLength(bytes);
    if (ascii == bytes.size()) {
        out.assign(bytes.substr(0, static_cast<std::size_t>(
                                       std::min<std::int64_t>(maxCharacters, ascii))));
        return;
    }
    std::int64_t characters = 0;
    std::size_t keep = 0;
    if (validUtf8(bytes, ascii, truncated, keep)) {
        out.reserve(keep);
        for (std::size_t i = 0; i < keep; ++i) {
            const char ch = bytes[i];
            if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) {
                if (characters == maxCharacters) break;
                ++characters;
            }
            if (ch == '\0') out.append(Replacement);
            else out.push_back(ch);
        }
        return;
    }
    out.reserve(bytes.size() + bytes.size() / 2);
    for (std::size_t i = 0; i < bytes.size() && characters < maxCharacters; ++i, ++characters) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte == 0) out.append(Replacement);
        else if (byte >= 0x80 && byte < 0xA0) appendCodePoint(out, Windows1252High[byte - 0x80]);
        else appendCodePoint(out, byte);
    }
}


}  // namespace

std::optional<std::string> encodeWindows1252(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = utf8SequenceLength(text, i);
        if (n == 0) return std::nullopt;
        unsigned cp = static_cast<unsigned char>(text[i]);
        if (n > 1) {
            cp &= 0x3Fu >> (n - 1);
            for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
        }
        i += n;
        if (cp == 0) return std::nullopt;
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            out += static_cast<char>(cp);
            continue;
        }
        bool found = false;
        for (unsigned b = 0; b < 32 && !found; ++b) {
            if (Windows1252High[b] == cp) {
                out += static_cast<char>(0x80 + b);
                found = true;
            }
        }
        if (!found) return std::nullopt;
    }
    return out;
}

std::string decodeLine(std::string_view bytes, std::int64_t maxCharacters, bool truncated) {
    std::string out;
    decodeInto(out, bytes, maxCharacters, truncated);
    return out;
}

// The open file and the reading state. Each read adds a chunk after the unused bytes, which
// are first moved to the buffer's start, so the bytes being searched stay few and hot; a
// line longer than the buffer continues in `pending`. The current line is a view: into the
// buffer while its bytes lie there, otherwise into `held`. Before the buffer's bytes move,
// a line still in it is copied to `held`, so it stays valid while next() reads on.
struct TextFile::Reader {
    int fd = -1;                         // -1 while the file is not open
    ShareLock lock;                      // this opener's sharing marks on fd
    std::unique_ptr<char[], AlignedDelete> buffer;  // kept across opens of the same TextFile
    std::size_t capacity = 0;            // size of buffer
    std::size_t pos = 0;                 // buffer[pos, end) is read but not yet used
    std::size_t end = 0;
    bool atEnd = false;                  // read() has reported the end of the file
    bool failed = false;                 // a read failed; next() keeps reporting it
    std::string failText;                // the failed read's driver text and code
    std::string failCode;

    std::string_view raw;                // the current line's kept bytes
    bool rawInBuffer = false;            // raw points into buffer
    bool truncated = false;              // raw is a cut prefix of a longer line
    std::string held;                    // the current line when it is not in the buffer
    std::string pending;                 // the start of a line longer than the buffer
    std::string decoded;                 // raw decoded, valid while decodedValid
    bool decodedValid = false;

    void clearLine() {
        raw = {};
        rawInBuffer = false;
        truncated = false;
        decodedValid = false;
    }

    void rewind() {
        pos = end = 0;
        atEnd = failed = false;
        failText.clear();
        failCode.clear();
        clearLine();
    }

    // Makes `content` (the line's kept bytes, without LF and CR) the current line, cut to the
    // bytes of its first LineWidth characters. `length` is the full line's length.
    void setLine(std::string_view content, std::size_t length, bool inBuffer) {
        raw = content.size() > static_cast<std::size_t>(LineWidth)
                  ? cutToCharacters(content, LineWidth)
                  : content;
        rawInBuffer = inBuffer;
        truncated = raw.size() < length;
        decodedValid = false;
    }

    // Copies the current line out of the buffer before the buffer's bytes move.
    void keepLine() {
        if (!rawInBuffer) return;
        held.assign(raw);
        raw = held;
        rawInBuffer = false;
    }

    // Reads the next chunk to buffer[end...]; the caller makes room first. Returns false
    // after a read error (reported); sets atEnd at the end of the file.
    bool fill() {
        const std::size_t room = std::min(ReadChunk, capacity - end);
        ssize_t n;
        do {
            n = ::read(fd, buffer.get() + end, room);
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            const int code = errno;
            failed = true;
            failText = std::system_category().message(code);
            failCode = std::to_string(code);
            setDriverError(failText, failCode);
            return false;
        }
        if (n == 0) atEnd = true;
        end += static_cast<std::size_t>(n);
        return true;
    }
};

TextFile::TextFile(std::string_view options)
    : bufferSize_(bufferSizeFor(options)), reader_(std::make_unique<Reader>()) {}

TextFile::~TextFile() {
    if (reader_->fd >= 0) {
        reader_->lock.release();
        ::close(reader_->fd);
    }
}

bool TextFile::isOpen() const { return reader_->fd >= 0; }

void TextFile::open(std::uint8_t mode) {
    auto& r = *reader_;
    if (r.fd >= 0) {
        setError(error::AlreadyOpen);
        return;
    }
    if ((mode & 0x0F) != open_mode::ReadOnly) {
        setError(error::AccessDenied);
        return;
    }
    if (name_.find('\0') != std::string::npos) {
        setError(error::FileNotFound);
        return;
    }
    // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO; such
    // files are refused below. It stays set: reads of an ordinary file never wait for data
    // anyway, and a file that only looks ordinary but delivers nothing until something
    // happens (a kernel log) then ends with a read error instead of waiting for good.
    int fd;
    do {
        fd = ::open(name_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        setErrorFromErrno(errno);
        return;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        const int code = errno;
        ::close(fd);
        setErrorFromErrno(code);
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        setError(error::AccessDenied);
        return;
    }
    if (r.lock.acquire(fd, mode) != error::NoError) {
        ::close(fd);
        setError(error::FileLocked);
        return;
    }
    if (r.capacity != bufferSize_) {
        r.buffer.reset(static_cast<char*>(::operator new[](bufferSize_, BufferAlignment)));
        r.capacity = bufferSize_;
    }
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    r.fd = fd;
    r.rewind();
    setError(error::NoError);
}

void TextFile::close() {
    auto& r = *reader_;
    if (r.fd < 0) {
        setError(error::FileNotOpen);
        return;
    }
    // The marks go before the descriptor: once closed, its number may name another file.
    r.lock.release();
    const int rc = ::close(r.fd);
    const int code = errno;
    r.fd = -1;
    r.rewind();
    // Linux releases the descriptor even when close reports EINTR.
    if (rc != 0 && code != EINTR) setErrorFromErrno(code);
    else setError(error::NoError);
}

void TextFile::setToStart() {
    auto& r = *reader_;
    if (r.fd < 0) {
        setError(error::FileNotOpen);
        return;
    }
    if (::lseek(r.fd, 0, SEEK_SET) < 0) {
        setErrorFromErrno(errno);
        return;
    }
    r.rewind();
    setError(error::NoError);
}

bool TextFile::next() {
    auto& r = *reader_;
    if (r.fd < 0) {
        setError(error::FileNotOpen);
        return false;
    }
    if (r.failed) {
        setDriverError(r.failText, r.failCode);
        return false;
    }
    // The line's bytes are buffer[start, end) plus, once it has outgrown the buffer, the
    // ones before in `pending`: at most KeptBytes of them, while `length` counts them all
    // and `last` is the last of them.
    const char* buffer = r.buffer.get();
    std::size_t start = r.pos;
    std::size_t scan = r.pos;  // no LF in buffer[start, scan)
    bool spanning = false;
    std::size_t length = 0;
    char last = '\0';
    const auto gather = [&](std::size_t from, std::size_t to) {
        if (from == to) return;
        if (r.pending.size() < KeptBytes) {
            r.pending.append(buffer + from, std::min(to - from, KeptBytes - r.pending.size()));
        }
        length += to - from;
        last = buffer[to - 1];
    };
    for (;;) {
        if (scan < r.end) {
            const auto* lf = static_cast<const char*>(std::memchr(buffer + scan, '\n', r.end - scan));
            if (lf != nullptr) {
                const auto at = static_cast<std::size_t>(lf - buffer);
                r.pos = at + 1;
                if (!spanning) {
                    std::size_t content = at - start;
                    if (content > 0 && buffer[at - 1] == '\r') --content;
                    r.setLine(std::string_view(buffer + start, content), content, true);
                    setError(error::NoError);
                    return true;
                }
                gather(start, at);
                if (last == '\r') {
                    --length;
                    if (r.pending.size() > length) r.pending.resize(length);
                }
                std::swap(r.pending, r.held);
                r.setLine(r.held, length, false);
                setError(error::NoError);
                return true;
            }
            scan = r.end;
        }
        if (r.atEnd) {
            r.pos = r.end;
            if (!spanning && start == r.end) {
                setError(error::NoMoreRecords);
                return false;
            }
            // The last line has no LF; a CR at its end is part of it.
            if (!spanning) {
                r.setLine(std::string_view(buffer + start, r.end - start), r.end - start, true);
            } else {
                gather(start, r.end);
                std::swap(r.pending, r.held);
                r.setLine(r.held, length, false);
            }
            setError(error::NoError);
            return true;
        }
        // More bytes are needed. The line's bytes so far move to the buffer's start, placed so
        // that the next read begins on a ReadAlignment boundary; when they leave no room,
        // they go to `pending` instead.
        r.keepLine();
        const std::size_t partial = r.end - start;
        const std::size_t readAt = (partial + ReadAlignment - 1) / ReadAlignment * ReadAlignment;
        if (readAt >= r.capacity) {
            if (!spanning) r.pending.clear();
            spanning = true;
            gather(start, r.end);
            start = scan = r.end = 0;
        } else if (start != readAt - partial) {
            std::memmove(r.buffer.get() + (readAt - partial), buffer + start, partial);
            scan = scan - start + (readAt - partial);
            start = readAt - partial;
            r.end = readAt;
        }
        if (!r.fill()) return false;
    }
}

std::string_view TextFile::line() {
    auto& r = *reader_;
    if (!r.decodedValid) {
        decodeInto(r.decoded, r.raw, LineWidth, r.truncated);
        r.decodedValid = true;
    }
    return trimTrailing(r.decoded);
}

std::string_view TextFile::rawLine() const { return reader_->raw; }

bool TextFile::rawLineCut() const { return reader_->truncated; }

}  // namespace velloran
