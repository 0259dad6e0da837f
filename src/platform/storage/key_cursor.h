// Cursors that read a keyed file in one key's order, optionally restricted to the records whose
// field equals a value; the sequential reads of files and views are built on them.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/storage/record.h"

namespace velloran {

class KeyedFile;

// A place in a key's order: key values followed by a row id, so that every record has its own
// place and records with equal key values come in the order they were added.
struct KeyPlace {
    enum class Bound {
        None,       // no limit: read from the start (forward) or the end (backward)
        Inclusive,  // the record at the place itself may be read
        Exclusive,  // reading begins beyond the place
    };
    std::vector<FieldValue> values;  // one per key component
    std::int64_t rowid = 0;
};

// A filter: the records whose field equals a value.
struct FilterTerm {
    int field = 0;  // index into the table's fields
    FieldValue value;
};

// Reading position states, for each direction separately:
//   None       the cursor stands before the first record (forward) / after the last (backward).
//   Inclusive  after a reset: the next read in this direction may return the record at the place.
//   Exclusive  after a read: reading goes on beyond the record just read.
// Rows are read ahead in growing runs while reading goes on in one direction; a read the other
// way, a new order, a reset or a change to the file drops them.
class KeyCursor {
public:
    // Out of line: the rows read ahead are of a type this header only declares.
    explicit KeyCursor(KeyedFile& file);
    ~KeyCursor();

    // Stands at both ends of the key's order: next reads the first record, previous the last.
    void setOrder(KeyNumber key);
    // Stands before the first record whose key values are at or after the buffer's key values.
    void setOrderFromBuffer(KeyNumber key);
    void setFilter(std::optional<FilterTerm> filter);
    KeyNumber key() const { return key_; }

    // Read the neighbouring record into the record buffer. Set 0 or 33 at the end or start.
    bool next() { return read(false); }
    bool previous() { return read(true); }
    // The position of the record last read, or empty before the first read.
    std::string position() const;
    // After a reset, reads go on from the record at the position (which is read first in
    // either direction); a position that no longer names a record still gives its place.
    // Sets 0, or 35 for a position this cursor cannot use.
    void reset(std::string_view position);
    // Says how many records the next reads in one direction will want, so they are read in one
    // run (at most 256); reading goes on as usual beyond them.
    void expect(int records);
    // Reads the record at a position into the buffer, leaving the reading position alone.
    // Sets 0 or 35 (also when the record there no longer has the position's key values).
    bool reread(std::string_view position);

private:
    bool read(bool backward);
    void dropReadAhead();
    KeyPlace placeOf(const StoredRow& row) const;

    KeyedFile& file_;
    KeyNumber key_ = 0;
    std::optional<FilterTerm> filter_;
    KeyPlace forwardFrom_;  // where the next forward read starts
    KeyPlace::Bound forwardBound_ = KeyPlace::Bound::None;
    KeyPlace backwardFrom_;  // where the next backward read starts
    KeyPlace::Bound backwardBound_ = KeyPlace::Bound::None;
    std::optional<KeyPlace> last_;  // the record last read
    std::vector<StoredRow> ahead_;  // rows read ahead, nearest last
    bool aheadBackward_ = false;
    int run_ = 1;                   // size of the next read-ahead run
    std::uint64_t generation_ = 0;  // the file's generation when `ahead_` was read
};

// Positions are texts of at most 512 characters: the key number, the row id and the key values.
std::string encodePosition(KeyNumber key, const KeyPlace& place);
bool decodePosition(std::string_view text, KeyNumber& key, KeyPlace& place);

}  // namespace velloran
