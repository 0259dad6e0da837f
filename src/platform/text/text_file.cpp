#include "platform/text/text_file.h"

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
#include "platform/text/encoding.h"

namespace velloran {

namespace {

constexpr std::size_t BlockSize = 512;         // one "file buffer" of the driver option
constexpr std::int64_t DefaultBuffers = 5000;  // about 2.5 MB
constexpr std::int64_t MaxBuffers = 20000;     // about 10 MB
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
        const auto item =
            options.substr(at + 1, nextSlash == std::string_view::npos ? std::string_view::npos
                                                                       : nextSlash - at - 1);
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

// Opens a file for reading, again when a signal interrupts the open; -1 with errno set.
int openForReading(const std::string& name) {
    int fd;
    do {
        fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

std::string nameOnDisk(std::string_view name) {
    const std::string asIs(name);
    struct stat st {};
    if (asIs.find('\0') != std::string::npos || ::stat(asIs.c_str(), &st) == 0 || errno != ENOENT)
        return asIs;
    if (const auto bytes = encodeWindows1252(asIs); bytes && *bytes != asIs) {
        if (::stat(bytes->c_str(), &st) == 0) return *bytes;
    }
    return asIs;
}

// The open file and the reading state. Each read adds a chunk after the unused bytes, which
// are first moved to the buffer's start, so the bytes being searched stay few and hot; a
// line longer than the buffer continues in `pending`. The current line is a view: into the
// buffer while its bytes lie there, otherwise into `held`. Before the buffer's bytes move,
// a line still in it is copied to `held`, so it stays valid while next() reads on.
struct TextFile::Reader {
    int fd = -1;                                    // -1 while the file is not open
    ShareLock lock;                                 // this opener's sharing marks on fd
    std::unique_ptr<char[], AlignedDelete> buffer;  // kept across opens of the same TextFile
    std::size_t capacity = 0;                       // size of buffer
    std::size_t pos = 0;                            // buffer[pos, end) is read but not yet used
    std::size_t end = 0;
    std::int64_t size = -1;  // the file's size when it opened; -1 while closed
    bool atEnd = false;      // read() has reported the end of the file
    bool failed = false;     // a read failed; next() keeps reporting it
    std::string failText;    // the failed read's driver text and code
    std::string failCode;

    std::string_view raw;      // the current line's kept bytes
    bool rawInBuffer = false;  // raw points into buffer
    bool truncated = false;    // raw is a cut prefix of a longer line
    std::string held;          // the current line when it is not in the buffer
    std::string pending;       // the start of a line longer than the buffer
    std::string decoded;       // raw decoded, valid while decodedValid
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

std::int64_t TextFile::size() const { return reader_->size; }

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
    int fd = openForReading(name_);
    if (fd < 0 && errno == ENOENT) {
        if (const auto bytes = encodeWindows1252(name_); bytes && *bytes != name_) {
            fd = openForReading(*bytes);
            if (fd >= 0) name_ = *bytes;
        }
    }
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
    const auto patience =
        waitsForOthers_ ? ShareLock::Patience::Unbounded : ShareLock::Patience::Bounded;
    if (r.lock.acquire(fd, mode, patience) != error::NoError) {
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
    r.size = static_cast<std::int64_t>(st.st_size);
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
    r.size = -1;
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
            const auto* lf =
                static_cast<const char*>(std::memchr(buffer + scan, '\n', r.end - scan));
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
        decodeLineInto(r.decoded, r.raw, LineWidth, r.truncated);
        r.decodedValid = true;
    }
    return trimTrailing(r.decoded);
}

std::string_view TextFile::rawLine() const { return reader_->raw; }

bool TextFile::rawLineCut() const { return reader_->truncated; }

}  // namespace velloran
