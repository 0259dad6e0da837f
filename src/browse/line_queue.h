// The template viewer's line queue: every line of one template file, in file order, held as
// blocks of text with a line end after each line and a bookmark every few lines, so its memory
// follows the file's size, a file of empty lines included; a list shows it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/text_file.h"
#include "platform/text/text_finder.h"
#include "platform/windows/window_service.h"

namespace velloran {

// The entries of the queue, as a list reads them: row r (0-based) is the entry at position
// r + 1, whose fields are
//   0  LOC:TQLINENR   the line's number in the file, counting from 1 (std::int64_t); it is
//                     always the entry's position, so it is not stored
//   1  LOC:TQLINETXT  the line's text, cut after TextWidth characters, without trailing
//                     blanks (std::string)
// Filled by one thread while it loads; once handed to a list it is never changed again, and
// reading it changes nothing, so any thread may read it.
class LineQueue final : public ListRows {
public:
    static constexpr int TextWidth = 1024;  // characters of LOC:TQLINETXT

    LineQueue() = default;
    LineQueue(LineQueue&&) noexcept = default;
    LineQueue& operator=(LineQueue&&) noexcept = default;
    ~LineQueue() override = default;

    // Expects `bytes` more bytes of file to come, so the text is held in one block taken at
    // once. Only a hint: a file that has grown since gets further blocks.
    void reserve(std::uint64_t bytes);
    // Appends the next line as entry lines() + 1, from its bytes as the text file read them
    // (rawLine, without its line end; `cut` as rawLineCut says). The entry's text is what the
    // text file decodes from them, cut after TextWidth characters. Returns false and changes
    // nothing when the queue is full (2^31 - 1 lines). A line feed ends the line's bytes.
    bool append(std::string_view bytes, bool cut = false);
    // Removes every entry and gives their memory back.
    void free();

    std::int32_t lines() const { return lines_; }
    // LOC:TQLINETXT of the entry at `position` (1-based, at most lines()).
    std::string text(std::int32_t position) const;
    // The row (1-based) that shows line `lineNumber`: that line's own row; the last row when
    // the file has fewer lines (it has become shorter since the line was counted); the first
    // row for numbers below 1; 0 when the queue is empty.
    std::int32_t rowOf(std::int32_t lineNumber) const;
    // Bytes held by the texts and the bookmarks, for measurements.
    std::uint64_t memoryUsed() const;

    // The first of the entries first to last (1-based, clipped to the queue) whose text holds
    // what `finder` looks for, or 0 when none does. The stored bytes are searched as they are;
    // only lines stored as the file's bytes (not UTF-8) are decoded on the way.
    std::int32_t find(const TextFinder& finder, std::int32_t first, std::int32_t last) const;
    // The last of them, or 0.
    std::int32_t findLast(const TextFinder& finder, std::int32_t first, std::int32_t last) const;

    // ListRows
    int count() const override { return lines(); }
    FieldValue value(int row, int field) const override;
    // The kind of template line the row holds, worked out when the row is shown.
    RowStyle style(int row) const override;

private:
    struct Block {
        std::unique_ptr<char[]> bytes;
        std::size_t size = 0;  // bytes in use: whole stored lines, each with its line end
        std::size_t capacity = 0;
    };
    // Where a stored line begins.
    struct Place {
        std::uint32_t block;
        std::uint32_t offset;
    };
    static constexpr std::int32_t LinesPerMark = 32;

    char* room(std::size_t bytes);  // space for a stored line of `bytes` bytes
    Place placeOf(std::int32_t position) const;
    // The stored line at `position`: its text, or a mark and the file's bytes.
    std::string_view stored(std::int32_t position) const;
    // The entry whose stored line holds the byte at `offset` of block `block`.
    std::int32_t positionAt(std::uint32_t block, std::size_t offset) const;

    std::vector<Block> blocks_;
    std::vector<Place> marks_;  // where entry 1 + k * LinesPerMark begins, at k
    std::int32_t lines_ = 0;
};

// Loads the file `file` is named for into `queue`, as the template viewer does: the queue is
// emptied, the file opened for reading only (others may read but not write) and read line by
// line from its start, each line appended with the next line number. A file that cannot be
// opened leaves the queue empty; a read error, or a queue that is full or finds no more memory,
// ends the load with the lines read so far. The file is closed again; nothing is reported.
void loadLines(TextFile& file, LineQueue& queue);

}  // namespace velloran
