#include "browse/line_queue.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

#include "platform/share_lock.h"
#include "platform/text.h"

namespace velloran {

namespace {

constexpr std::size_t MaxLines = std::numeric_limits<std::int32_t>::max(); // the line counter
constexpr std::size_t MaxText = std::numeric_limits<std::uint32_t>::max(); // the offsets

// Read access only, others may read but not write: the viewer never writes, so a read-only
// template opens as any other.
constexpr std::uint8_t ViewerOpenMode = open_mode::ReadOnly | open_mode::DenyWrite; // 0x20

// Whether some of the eight bytes of a word are NUL or not ASCII.
constexpr std::uint64_t Ones = 0x0101010101010101ULL;
constexpr std::uint64_t Highs = 0x8080808080808080ULL;
inline std::uint64_t notPlain(std::uint64_t w) {
    return (w & Highs) | ((w - Ones) & ~w & Highs);
}

// Whether the text file's decoding leaves a line's bytes as they are: they hold no NUL and are
// valid UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF). Most lines are then
// taken without being decoded. Plain ASCII is passed over 32 bytes at a time.
bool decodedAsIs(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        if (i + 32 <= n) {
            std::uint64_t w[4];
            std::memcpy(w, p + i, sizeof w);
            if ((notPlain(w[0]) | notPlain(w[1]) | notPlain(w[2]) | notPlain(w[3])) == 0) {
                i += 32;
                continue;
            }
        } else if (i + 8 <= n) {
            std::uint64_t w;
            std::memcpy(&w, p + i, 8);
            if (notPlain(w) == 0) {
                i += 8;
                continue;
            }
        }
        if (p[i] == 0) return false;
        const std::size_t length = utf8SequenceLength(bytes, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

// Asks for the arena to be backed by huge pages where the system allows it: a large arena is
// written once from start to end, and taking its memory 4 KiB at a time costs a fault per page,
// a quarter of a large load's time. Only whole huge pages inside the block are advised.
void adviseHugePages(char* block, std::size_t size) {
    constexpr std::uintptr_t HugePage = 2 * 1024 * 1024;
    const auto begin = (reinterpret_cast<std::uintptr_t>(block) + HugePage - 1) & ~(HugePage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(block) + size) & ~(HugePage - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

} // namespace

void LineQueue::reserve(std::uint64_t bytes) {
    if (bytes > MaxText) bytes = MaxText;
    try {
        arena_.reserve(arena_.size() + static_cast<std::size_t>(bytes));
        adviseHugePages(arena_.data(), arena_.capacity());
    } catch (const std::bad_alloc&) {
        // Too much at once; the arena grows as the lines come.
    } catch (const std::length_error&) {
    }
}

bool LineQueue::append(std::string_view text) {
    text = trimTrailing(cutToCharacters(text, TextWidth));
    if (starts_.size() >= MaxLines || text.size() > MaxText - arena_.size()) return false;
    starts_.push_back(static_cast<std::uint32_t>(arena_.size()));
    try {
        arena_.insert(arena_.end(), text.begin(), text.end());
    } catch (...) {
        starts_.pop_back();
        throw;
    }
    return true;
}

void LineQueue::free() {
    std::vector<char>().swap(arena_);
    std::vector<std::uint32_t>().swap(starts_);
}

std::string_view LineQueue::text(std::int32_t position) const {
    assert(position >= 1 && position <= lines());
    const auto at = static_cast<std::size_t>(position - 1);
    const std::size_t begin = starts_[at];
    const std::size_t end = at + 1 < starts_.size() ? starts_[at + 1] : arena_.size();
    return {arena_.data() + begin, end - begin};
}

std::int32_t LineQueue::rowOf(std::int32_t lineNumber) const {
    if (lines() == 0) return 0;
    if (lineNumber < 1) return 1;
    return lineNumber <= lines() ? lineNumber : lines();
}

std::uint64_t LineQueue::memoryUsed() const {
    return arena_.capacity() + starts_.capacity() * sizeof(std::uint32_t);
}

FieldValue LineQueue::value(int row, int field) const {
    if (row < 0 || row >= lines()) return std::string();
    if (field == 0) return static_cast<std::int64_t>(row) + 1;
    if (field == 1) return std::string(text(row + 1));
    return std::string();
}

void loadLines(TextFile& file, LineQueue& queue) {
    queue.free();
    // A file name that was not UTF-8 is stored as read in Windows-1252: the file goes by the
    // bytes it was decoded from.
    if (::access(file.name().c_str(), F_OK) != 0) {
        if (const auto bytes = encodeWindows1252(file.name()); bytes && ::access(bytes->c_str(), F_OK) == 0) {
            file.setName(*bytes);
        }
    }
    file.open(ViewerOpenMode);
    if (lastError() != error::NoError) {
        file.close();
        return;
    }
    // Lines lose their LF (and CR) and long ones their tail, so the text rarely needs more
    // than the file's size; the arena is made that large at once. A stale size only costs a
    // regrowth: the file is still read to its end.
    struct stat st {};
    if (::stat(file.name().c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        queue.reserve(static_cast<std::uint64_t>(st.st_size));
    }
    // Each line read becomes the next entry, so its position is its line number: the count
    // of lines the text file delivers, empty ones included, as the scan counts them.
    file.setToStart();
    try {
        while (lastError() == error::NoError && file.next()) {
            const std::string_view raw = file.rawLine();
            if (!queue.append(decodedAsIs(raw) ? raw : file.line())) break;
        }
    } catch (const std::bad_alloc&) {
        // Out of memory: the lines held so far are shown.
    }
    file.close();
}

} // namespace velloran
