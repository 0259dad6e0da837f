// The template viewer's line queue: every line of one template file, in file order, held as one
// arena of text and one offset a line, so its memory follows the file's size; a list shows it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/text_file.h"
#include "platform/window_service.h"

namespace velloran {

// The entries of the queue, as a list reads them: row r (0-based) is the entry at position
// r + 1, whose fields are
//   0  LOC:TQLINENR   the line's number in the file, counting from 1 (std::int64_t); it is
//                     always the entry's position, so it is not stored
//   1  LOC:TQLINETXT  the line's text, cut after TextWidth characters, without trailing
//                     blanks (std::string)
// Filled by one thread while it loads; once handed to a list it is never changed again.
class LineQueue final : public ListRows {
public:
    static constexpr int TextWidth = 1024; // characters of LOC:TQLINETXT

    // Expects `bytes` more bytes of text to come, so the arena grows once instead of step by
    // step (a growing arena briefly holds its old and its new copy). Only a hint.
    void reserve(std::uint64_t bytes);
    // Appends the next line as entry count() + 1, cut after TextWidth characters. Returns false
    // and changes nothing when the queue is full: 2^31 - 1 lines, or 4 GiB of text.
    bool append(std::string_view text);
    // Removes every entry and gives their memory back.
    void free();

    std::int32_t lines() const { return static_cast<std::int32_t>(starts_.size()); }
    // LOC:TQLINETXT of the entry at `position` (1-based, at most lines()).
    std::string_view text(std::int32_t position) const;
    // The row (1-based) that shows line `lineNumber`: that line's own row; the last row when
    // the file has fewer lines (it has become shorter since the line was counted); the first
    // row for numbers below 1; 0 when the queue is empty.
    std::int32_t rowOf(std::int32_t lineNumber) const;
    // Bytes held by the arena and the offsets, for measurements.
    std::uint64_t memoryUsed() const;

    // ListRows
    int count() const override { return lines(); }
    FieldValue value(int row, int field) const override;

private:
    std::vector<char> arena_;           // the texts of all entries, one after the other
    std::vector<std::uint32_t> starts_; // where entry n's text begins in arena_ (at n - 1);
                                        // it ends where entry n + 1's begins, or at the end
};

// Loads the file `file` is named for into `queue`, as the template viewer does: the queue is
// emptied, the file opened for reading only (others may read but not write) and read line by
// line from its start, each line appended with the next line number. A file that cannot be
// opened leaves the queue empty; a read error, or a queue that is full or finds no more memory,
// ends the load with the lines read so far. The file is closed again; nothing is reported.
void loadLines(TextFile& file, LineQueue& queue);

} // namespace velloran
