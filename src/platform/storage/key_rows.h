// How a cursor reads the rows of its keyed file: up to a number of rows in a key's order from a
// place, one row by its row id, and the file's generation, which every change made through this
// process raises (rows read ahead are dropped when it moves). For the cursor, the keyed-file
// sources and their checks only.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/storage/key_cursor.h"
#include "platform/storage/keyed_file.h"
#include "platform/storage/record.h"

namespace velloran {

// What a cursor asks of its file: up to `limit` rows in a key's order from a place.
struct FetchRequest {
    KeyNumber key = 0;
    bool backward = false;
    KeyPlace::Bound bound = KeyPlace::Bound::None;  // how `from` limits the rows
    const KeyPlace* from = nullptr;
    const FilterTerm* filter = nullptr;
    int limit = 1;
};

namespace storage {

struct Rows {
    // Reads rows into `out` (replacing its content). Sets 0 or an error.
    static void fetch(KeyedFile& file, const FetchRequest& request, std::vector<StoredRow>& out);
    // The row with a row id, or false (error 35, or 90 for a damaged row).
    static bool fetchRow(KeyedFile& file, std::int64_t rowid, StoredRow& out);
    static std::uint64_t generation(const KeyedFile& file) { return file.generation_; }
    // Copies a stored row into the file's record buffer.
    static void load(KeyedFile& file, const StoredRow& row);
};

}  // namespace storage

}  // namespace velloran
