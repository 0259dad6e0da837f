#include "browse/line_queue.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

#include "browse/line_style.h"
#include "platform/huge_pages.h"
#include "platform/share_lock.h"
#include "platform/text/encoding.h"
#include "platform/text/text.h"

namespace velloran {

namespace {

constexpr std::int32_t MaxLines = std::numeric_limits<std::int32_t>::max();  // the line counter

// Read access only, others may read but not write: the viewer never writes, so a read-only
// template opens as any other.
constexpr std::uint8_t ViewerOpenMode = open_mode::ReadOnly | open_mode::DenyWrite;  // 0x20

// Whether some of the eight bytes of a word are NUL or not ASCII.
// How a line is stored: its text followed by a line end. A line whose bytes the text file
// would take as they are is stored as its entry's text; any other line is stored as its bytes
// behind one of these marks, and decoded when it is read. Neither mark can begin a text that
// is valid UTF-8, so every line takes at most one byte more than the file gives it, however
// much room its decoded text would take.
constexpr char WholeBytes = '\xFF';  // the line's bytes, all of them
constexpr char CutBytes = '\xFE';    // the first bytes of a longer line
constexpr char LineEnd = '\n';       // never part of a line's bytes

constexpr std::size_t LeastBlock = 1024 * 1024;
constexpr std::size_t MostBlock = std::size_t{1} << 30;  // offsets within a block are 32-bit
constexpr std::size_t Slack = 64 * 1024;  // a reserve's room for lines stored larger than read

}  // namespace

void LineQueue::reserve(std::uint64_t bytes) {
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(bytes, MostBlock - Slack)) + Slack;
    if (!blocks_.empty() && blocks_.back().capacity - blocks_.back().size >= wanted) return;
    try {
        // Not cleared: only the pages the lines are written to ever take memory.
        Block block{std::unique_ptr<char[]>(new char[wanted]), 0, wanted};
        adviseHugePages(block.bytes.get(), wanted);
        blocks_.push_back(std::move(block));
    } catch (const std::bad_alloc&) {
        // Too much at once; blocks are taken as the lines come.
    }
}

char* LineQueue::room(std::size_t bytes) {
    if (blocks_.empty() || blocks_.back().capacity - blocks_.back().size < bytes) {
        std::size_t held = 0;
        for (const Block& b : blocks_) held += b.capacity;
        const std::size_t size = std::max({bytes, LeastBlock, std::min(held / 2, MostBlock)});
        blocks_.push_back(Block{std::unique_ptr<char[]>(new char[size]), 0, size});
        adviseHugePages(blocks_.back().bytes.get(), size);
    }
    Block& block = blocks_.back();
    return block.bytes.get() + block.size;
}

bool LineQueue::append(std::string_view bytes, bool cut) {
    if (lines_ == MaxLines) return false;
    if (!bytes.empty()) {
        if (const void* lf = std::memchr(bytes.data(), LineEnd, bytes.size()); lf != nullptr) {
            bytes = bytes.substr(
                0, static_cast<std::size_t>(static_cast<const char*>(lf) - bytes.data()));
        }
    }
    const bool asIs = decodesAsIs(bytes);
    const std::string_view text = asIs ? trimTrailing(cutToCharacters(bytes, TextWidth)) : bytes;
    const std::size_t stored = text.size() + (asIs ? 1 : 2);
    char* at = room(stored);
    const auto block = static_cast<std::uint32_t>(blocks_.size() - 1);
    if (lines_ % LinesPerMark == 0) {
        marks_.push_back(Place{block, static_cast<std::uint32_t>(blocks_.back().size)});
    }
    if (!asIs) *at++ = cut ? CutBytes : WholeBytes;
    if (!text.empty()) std::memcpy(at, text.data(), text.size());
    at[text.size()] = LineEnd;
    blocks_.back().size += stored;
    ++lines_;
    return true;
}

void LineQueue::free() {
    std::vector<Block>().swap(blocks_);
    std::vector<Place>().swap(marks_);
    lines_ = 0;
}

LineQueue::Place LineQueue::placeOf(std::int32_t position) const {
    const auto index = static_cast<std::size_t>(position - 1);
    Place place = marks_[index / LinesPerMark];
    for (std::size_t skip = index % LinesPerMark; skip > 0; --skip) {
        const Block& block = blocks_[place.block];
        const char* from = block.bytes.get() + place.offset;
        const auto* lf =
            static_cast<const char*>(std::memchr(from, LineEnd, block.size - place.offset));
        place.offset = static_cast<std::uint32_t>(lf + 1 - block.bytes.get());
        // A block holds whole lines only: the next line may begin the next block.
        if (place.offset == block.size) place = Place{place.block + 1, 0};
    }
    return place;
}

std::string_view LineQueue::stored(std::int32_t position) const {
    const Place place = placeOf(position);
    const Block& block = blocks_[place.block];
    const char* begin = block.bytes.get() + place.offset;
    const auto* end =
        static_cast<const char*>(std::memchr(begin, LineEnd, block.size - place.offset));
    return {begin, static_cast<std::size_t>(end - begin)};
}

namespace {

bool storedAsBytes(std::string_view stored) {
    return !stored.empty() && (stored.front() == WholeBytes || stored.front() == CutBytes);
}

// The entry's text of a line stored as its bytes, into `out`.
std::string_view decodeStored(std::string_view stored, std::string& out) {
    decodeLineInto(out, stored.substr(1), LineQueue::TextWidth, stored.front() == CutBytes);
    return trimTrailing(out);
}

// Whether the entry's text of a line stored as its bytes holds what `finder` looks for. Bytes
// read as Windows-1252 are one character each, so they are searched as they are.
bool holds(const TextFinder& finder, std::string_view stored, std::string& decoded) {
    const std::string_view bytes = stored.substr(1);
    if (decodesAsWindows1252(bytes, stored.front() == CutBytes)) {
        const std::size_t kept = std::min<std::size_t>(bytes.size(), LineQueue::TextWidth);
        return finder.inWindows1252(trimTrailing(bytes.substr(0, kept)));
    }
    return finder.in(decodeStored(stored, decoded));
}

}  // namespace

std::string LineQueue::text(std::int32_t position) const {
    assert(position >= 1 && position <= lines());
    const std::string_view line = stored(position);
    if (!storedAsBytes(line)) return std::string(line);
    std::string text;
    return std::string(decodeStored(line, text));
}

std::int32_t LineQueue::positionAt(std::uint32_t block, std::size_t offset) const {
    const auto before = [](const Place& a, const Place& b) {
        return a.block < b.block || (a.block == b.block && a.offset < b.offset);
    };
    const Place target{block, static_cast<std::uint32_t>(offset)};
    const auto mark = std::upper_bound(marks_.begin(), marks_.end(), target, before) - 1;
    auto position = static_cast<std::int32_t>((mark - marks_.begin()) * LinesPerMark + 1);
    Place place = *mark;
    for (;;) {
        const Block& b = blocks_[place.block];
        const char* from = b.bytes.get() + place.offset;
        const auto* lf =
            static_cast<const char*>(std::memchr(from, LineEnd, b.size - place.offset));
        const auto end = static_cast<std::size_t>(lf - b.bytes.get());
        if (place.block == block && offset <= end) return position;
        place.offset = static_cast<std::uint32_t>(end + 1);
        if (place.offset == b.size) place = Place{place.block + 1, 0};
        ++position;
    }
}

std::int32_t LineQueue::find(const TextFinder& finder, std::int32_t first,
                             std::int32_t last) const {
    first = std::max(first, 1);
    last = std::min(last, lines());
    if (first > last) return 0;
    const Place from = placeOf(first);
    const Place to = last < lines() ? placeOf(last + 1)
                                    : Place{static_cast<std::uint32_t>(blocks_.size() - 1),
                                            static_cast<std::uint32_t>(blocks_.back().size)};
    std::string decoded;  // a line stored as its bytes, as its entry's text
    for (std::uint32_t b = from.block; b <= to.block; ++b) {
        const char* base = blocks_[b].bytes.get();
        const char* at = base + (b == from.block ? from.offset : 0);
        const char* end = base + (b == to.block ? to.offset : blocks_[b].size);
        // Lines stored as their bytes begin with a mark no UTF-8 text holds; the runs of text
        // between them are searched whole. Each mark's next place is kept until it is passed,
        // so each of the two bytes is looked for once over the block.
        auto scan = [end](const char* p, char mark) {
            const void* hit = std::memchr(p, mark, static_cast<std::size_t>(end - p));
            return hit != nullptr ? static_cast<const char*>(hit) : end;
        };
        const char* whole = scan(at, WholeBytes);
        const char* cut = scan(at, CutBytes);
        while (at < end) {
            if (whole < at) whole = scan(at, WholeBytes);
            if (cut < at) cut = scan(at, CutBytes);
            // A mark byte that is not a line's first lies inside a line stored as bytes, and
            // the scan passes over those lines whole: the nearest is a line's mark.
            const char* mark = std::min(whole, cut);
            if (const char* hit = finder.find(at, mark); hit != nullptr) {
                return positionAt(b, static_cast<std::size_t>(hit - base));
            }
            if (mark == end) break;
            const auto* lf = static_cast<const char*>(
                std::memchr(mark, LineEnd, static_cast<std::size_t>(end - mark)));
            const std::string_view line(mark, static_cast<std::size_t>(lf - mark));
            if (holds(finder, line, decoded)) {
                return positionAt(b, static_cast<std::size_t>(mark - base));
            }
            at = lf + 1;
        }
    }
    return 0;
}

std::int32_t LineQueue::findLast(const TextFinder& finder, std::int32_t first,
                                 std::int32_t last) const {
    // Searched forwards a stretch at a time, from the last stretch back.
    constexpr std::int32_t Stretch = 64 * LinesPerMark;
    first = std::max(first, 1);
    last = std::min(last, lines());
    for (std::int32_t high = last; high >= first;) {
        const std::int32_t low = high - first >= Stretch ? high - Stretch + 1 : first;
        std::int32_t found = 0;
        for (std::int32_t hit = find(finder, low, high); hit != 0;
             hit = hit < high ? find(finder, hit + 1, high) : 0) {
            found = hit;
        }
        if (found != 0) return found;
        high = low - 1;
    }
    return 0;
}

std::int32_t LineQueue::rowOf(std::int32_t lineNumber) const {
    if (lines() == 0) return 0;
    if (lineNumber < 1) return 1;
    return lineNumber <= lines() ? lineNumber : lines();
}

std::uint64_t LineQueue::memoryUsed() const {
    std::uint64_t used = marks_.capacity() * sizeof(Place);
    for (const Block& b : blocks_) used += b.size;
    return used;
}

FieldValue LineQueue::value(int row, int field) const {
    if (row < 0 || row >= lines()) return std::string();
    if (field == 0) return static_cast<std::int64_t>(row) + 1;
    if (field == 1) return text(row + 1);
    return std::string();
}

RowStyle LineQueue::style(int row) const {
    if (row < 0 || row >= lines()) return RowStyle::Plain;
    const std::string_view line = stored(row + 1);
    if (!storedAsBytes(line)) return templateLineStyle(line);
    std::string decoded;
    return templateLineStyle(decodeStored(line, decoded));
}

void loadLines(TextFile& file, LineQueue& queue) {
    queue.free();
    file.open(ViewerOpenMode);
    if (lastError() != error::NoError) {
        file.close();
        return;
    }
    // Lines lose their CR and long ones their tail, so the text rarely needs more than the
    // file's size; room for that is taken at once. A stale size only costs another block: the
    // file is still read to its end.
    if (file.size() > 0) queue.reserve(static_cast<std::uint64_t>(file.size()));
    // Each line read becomes the next entry, so its position is its line number: the count
    // of lines the text file delivers, empty ones included, as the scan counts them.
    file.setToStart();
    try {
        while (lastError() == error::NoError && file.next()) {
            if (!queue.append(file.rawLine(), file.rawLineCut())) break;
        }
    } catch (const std::bad_alloc&) {
        // Out of memory: the lines held so far are shown.
    }
    file.close();
}

}  // namespace velloran
