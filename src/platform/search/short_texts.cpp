#include "platform/search/short_texts.h"
#include "platform/text/case_fold.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>

namespace velloran::searching {

namespace {

// The file: a header, the records in ascending place, then a mark for every MarkEvery-th
// record (its place and offset), by which a page finds where to begin. A record is its place
// (8 bytes), the length of its text (4 bytes) and its three folded texts, each ended by NUL but
// the last. Numbers are in this machine's byte order: a file of another order fails the
// checks and is made anew.
constexpr char Magic[8] = {'V', 'L', 'R', 'N', 'T', 'X', 'T', '1'};
constexpr std::size_t HeaderBytes = 8 + 9 * 8;
constexpr std::size_t RecordHead = 12;
constexpr std::int64_t MarkEvery = 1024;
constexpr std::uint64_t Damaged = std::numeric_limits<std::uint64_t>::max();

struct FileHeader {
    std::int64_t counter, size, device, inode, modified, records;
    std::uint64_t recordBytes, marks, reserved;
};

template <typename T>
T at(const unsigned char* p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

std::string textsPath(const std::string& indexPath) {
    constexpr std::string_view extension = ".sqlite";
    std::string path = indexPath;
    if (path.size() > extension.size() &&
        path.compare(path.size() - extension.size(), extension.size(), extension) == 0) {
        path.resize(path.size() - extension.size());
    }
    return path + ".texts";
}

// Writes through a buffer to a file descriptor; remembers the first failure.
class Writer {
public:
    explicit Writer(int fd) : fd_(fd) { buffer_.reserve(Size); }
    void put(const void* data, std::size_t bytes) {
        if (buffer_.size() + bytes > Size) flush();
        buffer_.append(static_cast<const char*>(data), bytes);
        written_ += bytes;
    }
    bool flush() {
        std::size_t done = 0;
        while (ok_ && done < buffer_.size()) {
            const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
            if (n < 0 && errno == EINTR) continue;
            ok_ = n > 0;
            if (ok_) done += static_cast<std::size_t>(n);
        }
        buffer_.clear();
        return ok_;
    }
    std::uint64_t written() const { return written_; }

private:
    static constexpr std::size_t Size = std::size_t{1} << 20;
    int fd_;
    std::string buffer_;
    std::uint64_t written_ = 0;
    bool ok_ = true;
};

// The first place of `needle` in the bytes: memchr finds its byte at `pivot` (which glibc
// does many bytes a step), and only there is the rest compared.
const unsigned char* find(const unsigned char* from, std::size_t bytes, std::string_view needle,
                          std::size_t pivot) {
    const auto key = static_cast<unsigned char>(needle[pivot]);
    const unsigned char* end = from + bytes;
    const unsigned char* scan = from + pivot;
    const unsigned char* last = end - (needle.size() - pivot);  // the last place of the pivot
    while (bytes >= needle.size() && scan <= last) {
        const auto* p = static_cast<const unsigned char*>(
            std::memchr(scan, key, static_cast<std::size_t>(last - scan) + 1));
        if (p == nullptr) return nullptr;
        if (std::memcmp(p - pivot, needle.data(), needle.size()) == 0) return p - pivot;
        scan = p + 1;
    }
    return nullptr;
}

}  // namespace

ShortTexts::ShortTexts(const std::string& indexPath) : path_(textsPath(indexPath)) {}

ShortTexts::~ShortTexts() { unmap(); }

void ShortTexts::unmap() {
    if (map_ != nullptr) ::munmap(const_cast<unsigned char*>(map_), mapSize_);
    map_ = nullptr;
    mapSize_ = 0;
    records_ = nullptr;
    recordBytes_ = 0;
    marks_.clear();
}

void ShortTexts::discard() {
    unmap();
    ::unlink(path_.c_str());
}

bool ShortTexts::current(const FileStamp& rows) {
    struct stat st {};
    const bool there = ::stat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (map_ != nullptr && there && static_cast<std::int64_t>(st.st_dev) == device_ &&
        static_cast<std::int64_t>(st.st_ino) == inode_ && stamp_ == rows) {
        return true;
    }
    unmap();
    return there && mapFile() && stamp_ == rows;
}

// Maps the file and checks that its parts fit together: a file that does not is damaged.
bool ShortTexts::mapFile() {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              static_cast<std::size_t>(st.st_size) >= HeaderBytes;
    void* mapped = MAP_FAILED;
    if (ok) {
        mapped =
            ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
    }
    ::close(fd);
    if (mapped == MAP_FAILED) return false;
    map_ = static_cast<const unsigned char*>(mapped);
    mapSize_ = static_cast<std::size_t>(st.st_size);
    device_ = static_cast<std::int64_t>(st.st_dev);
    inode_ = static_cast<std::int64_t>(st.st_ino);
    const auto header = at<FileHeader>(map_ + 8);
    const std::uint64_t room = mapSize_ - HeaderBytes;
    ok = std::memcmp(map_, Magic, sizeof Magic) == 0 && header.records >= 0 &&
         header.recordBytes <= room &&
         header.marks == static_cast<std::uint64_t>((header.records + MarkEvery - 1) / MarkEvery) &&
         header.marks <= (room - header.recordBytes) / 16 &&
         room == header.recordBytes + header.marks * 16;
    if (ok) {
        records_ = map_ + HeaderBytes;
        recordBytes_ = header.recordBytes;
        const unsigned char* marks = records_ + recordBytes_;
        for (std::uint64_t i = 0; ok && i < header.marks; ++i) {
            const Mark mark{at<std::int64_t>(marks + 16 * i),
                            at<std::uint64_t>(marks + 16 * i + 8)};
            ok = mark.offset < recordBytes_ &&
                 (i == 0 ? mark.offset == 0
                         : mark.offset > marks_.back().offset && mark.place > marks_.back().place);
            marks_.push_back(mark);
        }
        frequency_.fill(0);
        const std::uint64_t sample = std::min<std::uint64_t>(recordBytes_, 1 << 20);
        for (std::uint64_t i = 0; i < sample; ++i) ++frequency_[records_[i]];
        stamp_ =
            FileStamp{header.counter, header.size, header.device, header.inode, header.modified};
    }
    if (!ok) unmap();
    return ok;
}

bool ShortTexts::make(sqlite3* db, const CatalogueNames& names, const FileStamp& rows) {
    unmap();
    const auto slash = path_.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path_.substr(0, slash + 1);
    // A file of no name until it is whole: a build that fails or a crash leaves nothing.
    const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    using sqlite::quoted;
    const std::string sql = "SELECT rowid, " + quoted(names.texts[0]) + ", " +
                            quoted(names.texts[1]) + ", " + quoted(names.texts[2]) + " FROM main." +
                            quoted(names.rowsTable) + " ORDER BY rowid";
    sqlite::Statement stmt;
    bool ok = stmt.prepare(db, sql) == SQLITE_OK;
    Writer out(fd);
    const char zeros[HeaderBytes] = {};
    out.put(zeros, sizeof zeros);
    std::vector<Mark> marks;
    std::string text, folded;
    std::int64_t records = 0;
    int rc = SQLITE_DONE;
    while (ok && (rc = stmt.step()) == SQLITE_ROW) {
        const std::int64_t place = sqlite3_column_int64(stmt.get(), 0);
        text.clear();
        for (int i = 0; i < 3; ++i) {
            const auto* value = sqlite3_column_text(stmt.get(), 1 + i);
            const auto bytes = static_cast<std::size_t>(sqlite3_column_bytes(stmt.get(), 1 + i));
            const char* chars = value != nullptr ? reinterpret_cast<const char*>(value) : "";
            foldCase({chars, value != nullptr ? bytes : 0}, folded);
            // NUL ends a text here: one inside a text stands in as 0x01, which can only make a
            // place more that the catalogue then does not bear out.
            std::replace(folded.begin(), folded.end(), '\0', '\x01');
            if (i > 0) text += '\0';
            text += folded;
        }
        if (records % MarkEvery == 0) marks.push_back({place, out.written() - HeaderBytes});
        const auto length = static_cast<std::uint32_t>(
            std::min<std::size_t>(text.size(), std::numeric_limits<std::uint32_t>::max()));
        out.put(&place, sizeof place);
        out.put(&length, sizeof length);
        out.put(text.data(), length);
        ++records;
    }
    ok = ok && rc == SQLITE_DONE;
    const std::uint64_t recordBytes = out.written() - HeaderBytes;
    for (const auto& mark : marks) {
        out.put(&mark.place, sizeof mark.place);
        out.put(&mark.offset, sizeof mark.offset);
    }
    ok = out.flush() && ok;
    FileHeader header{rows.counter, rows.size,   rows.device,  rows.inode, rows.modified,
                      records,      recordBytes, marks.size(), 0};
    char head[HeaderBytes];
    std::memcpy(head, Magic, sizeof Magic);
    std::memcpy(head + 8, &header, sizeof header);
    ok = ok && ::pwrite(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head);
    if (ok) {
        // Named under a name of its own first, then put in place at once.
        static std::atomic<int> serial{0};
        const std::string temporary =
            path_ + "." + std::to_string(::getpid()) + "-" + std::to_string(++serial) + ".tmp";
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        ok = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0;
        if (ok && ::rename(temporary.c_str(), path_.c_str()) != 0) {
            ::unlink(temporary.c_str());
            ok = false;
        }
    }
    ::close(fd);
    return ok;
}

// The offset of the first record whose place is `place` or more (the records' end when there
// is none); Damaged when the walk leaves the records.
std::uint64_t ShortTexts::recordAtOrAfter(std::int64_t place) const {
    auto mark = std::lower_bound(marks_.begin(), marks_.end(), place,
                                 [](const Mark& m, std::int64_t p) { return m.place < p; });
    std::uint64_t offset = mark == marks_.begin() ? 0 : std::prev(mark)->offset;
    while (offset < recordBytes_) {
        if (recordBytes_ - offset < RecordHead) return Damaged;
        if (at<std::int64_t>(records_ + offset) >= place) return offset;
        const std::uint64_t length = at<std::uint32_t>(records_ + offset + 8);
        if (recordBytes_ - offset - RecordHead < length) return Damaged;
        offset += RecordHead + length;
    }
    return offset;
}

bool ShortTexts::scanRun(std::uint64_t from, std::uint64_t to, std::string_view folded, int column,
                         std::size_t limit, std::vector<std::int64_t>& out) const {
    // The needle's byte that is rarest in the records' first part is looked for first.
    std::size_t pivot = 0;
    for (std::size_t i = 1; i < folded.size(); ++i) {
        if (frequency_[static_cast<unsigned char>(folded[i])] <
            frequency_[static_cast<unsigned char>(folded[pivot])]) {
            pivot = i;
        }
    }
    std::uint64_t record = from;  // the start of the record the search is in or before
    std::uint64_t pos = from;
    while (pos < to && out.size() < limit) {
        const unsigned char* hit = find(records_ + pos, to - pos, folded, pivot);
        if (hit == nullptr) break;
        const auto offset = static_cast<std::uint64_t>(hit - records_);
        // The record that holds the offset.
        std::uint64_t end = 0;
        for (;;) {
            if (to - record < RecordHead) return false;
            const std::uint64_t length = at<std::uint32_t>(records_ + record + 8);
            if (to - record - RecordHead < length) return false;
            end = record + RecordHead + length;
            if (offset < end) break;
            record = end;
        }
        const std::uint64_t textStart = record + RecordHead;
        if (offset < textStart || offset + folded.size() > end) {
            pos = offset + 1;  // in a record's numbers, or across its end
            continue;
        }
        if (column >= 0) {
            const auto field = std::count(records_ + textStart, records_ + offset, '\0');
            if (field != column) {
                pos = offset + 1;
                continue;
            }
        }
        out.push_back(at<std::int64_t>(records_ + record));
        record = pos = end;
    }
    return true;
}

bool ShortTexts::places(std::string_view folded, int column, std::int64_t place, int count,
                        bool forward, std::vector<std::int64_t>& out) const {
    out.clear();
    if (map_ == nullptr || folded.empty() || count <= 0) return map_ != nullptr;
    const auto wanted = static_cast<std::size_t>(count);
    if (forward) {
        if (place == std::numeric_limits<std::int64_t>::max()) return true;
        const std::uint64_t from = recordAtOrAfter(place + 1);
        return from != Damaged && scanRun(from, recordBytes_, folded, column, wanted, out);
    }
    std::uint64_t end = recordAtOrAfter(place);
    if (end == Damaged) return false;
    // Backwards a run of records at a time, from the marks before the end down.
    std::vector<std::int64_t> run;
    while (end > 0 && out.size() < wanted) {
        auto mark = std::lower_bound(marks_.begin(), marks_.end(), end,
                                     [](const Mark& m, std::uint64_t o) { return m.offset < o; });
        const std::uint64_t start = mark == marks_.begin() ? 0 : std::prev(mark)->offset;
        run.clear();
        if (!scanRun(start, end, folded, column, std::numeric_limits<std::size_t>::max(), run)) {
            return false;
        }
        for (auto it = run.rbegin(); it != run.rend() && out.size() < wanted; ++it) {
            out.push_back(*it);
        }
        end = start;
    }
    return true;
}

}  // namespace velloran::searching
