// Views: read cursors over one keyed file in one key's order, optionally limited by a filter
// expression. Each view reads on its own, so several views of one file never disturb another.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/storage/key_cursor.h"
#include "platform/storage/keyed_file.h"

namespace velloran {

class View {
public:
    explicit View(KeyedFile& file) : file_(file), cursor_(file) {}

    KeyedFile& file() const { return file_; }
    bool isOpen() const { return open_; }

    // Orders are set while the view is closed or open; they hold until the next order.
    void setOrder(KeyNumber key) { cursor_.setOrder(key); }
    void setOrderFromBuffer(KeyNumber key) { cursor_.setOrderFromBuffer(key); }
    // The filter takes effect at the next open; empty text removes it.
    void setFilter(std::string_view expression) { filterText_.assign(expression); }

    // Opens the view: the filter's operand is read now. Sets 0, 37 when the file is not open,
    // or 48 when the filter names an unknown field or name or cannot be parsed; the view is
    // then open without a filter.
    void open();
    void close();

    bool next();
    bool previous();
    std::string position() const { return cursor_.position(); }
    // How many records the next reads will want (see KeyCursor::expect).
    void expect(int records) { cursor_.expect(records); }
    void reset(std::string_view position) { cursor_.reset(position); }
    // Reads the record at a position into the buffer. Sets 0 or 35.
    void reread(std::string_view position);

private:
    KeyedFile& file_;
    KeyCursor cursor_;
    std::string filterText_;
    bool open_ = false;
};

}  // namespace velloran
