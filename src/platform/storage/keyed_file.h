// Keyed data files: one table each, stored as an SQLite database file named after the table in
// the current directory, read in the order of its keys and written through its record buffer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/share_lock.h"
#include "platform/storage/key_cursor.h"
#include "platform/storage/record.h"

namespace velloran {

namespace storage {
struct Rows;  // how cursors read a file's rows (platform/key_rows.h)
}

// A data file as it is on disk: its identity, size, time of change and header change counter,
// and whether this system wrote it last (the stamp it leaves in the header matches).
struct DataFileStamp {
    std::int64_t counter = 0, size = 0, device = 0, inode = 0, modified = 0;
    bool ours = false;
    bool operator==(const DataFileStamp&) const = default;
};

class KeyedFile {
public:
    static constexpr std::string_view Extension = ".sqlite";

    KeyedFile(const TableDef& table, std::vector<BoundField> buffer);
    KeyedFile(const KeyedFile&) = delete;
    KeyedFile& operator=(const KeyedFile&) = delete;
    ~KeyedFile();

    const TableDef& table() const { return table_; }
    const std::vector<BoundField>& buffer() const { return buffer_; }
    // The data file's name, as warnings name it: the table's name with the driver's extension.
    std::string name() const;

    // Creates the data file with its table and every key. The file appears whole or not at
    // all. Sets 0, 5 (the directory refuses it), or 90.
    void create();
    // Opens the file with an open mode (access and sharing, default read/write, deny write).
    // Sets 0, 2 (missing), 5, 32 (held by another opener in a conflicting mode, or busy),
    // 46 (a key is missing, differs from its definition, or disagrees with the table),
    // 47 (not a data file of this table), 52 (already open: the file stays open), or 90.
    void open(std::uint8_t mode = open_mode::Default);
    // Closes the file; a batch still under way is rolled back. Sets 0 or 37.
    void close();
    bool isOpen() const { return open_; }
    bool readOnly() const { return readOnly_; }

    // A driver command. "Recover=n" makes the next open wait up to n seconds for another
    // opener that holds the file in a conflicting mode; other commands are ignored.
    // Returns the driver's reply (empty).
    std::string send(std::string_view command);
    // Rebuilds every key of the closed file from its table. Sets 0, 2, 32, 40 (the table
    // holds values that repeat a unique key), 47 or 90.
    void rebuildKeys();

    // Removes every record.
    void empty();
    // Batches bracket runs of adds. The batches of all open files form one transaction:
    // when the last of them ends, every file's changes are stored together, or none are.
    // A batch ends in one of three ways: committed by its end, abandoned by its caller, or
    // ended by SQLite when a statement fails in a way that rolls the transaction back. After
    // the last two, and after a begin that failed (another program keeps its write lock past
    // the busy time), every write of the batches under way is refused with the failure, and
    // ending them reports it; nothing of them reaches a file. A batch of files opened for
    // reading only holds one snapshot of every open file until it ends.
    void beginBatch();
    // Gives up every change of the batches under way, at once; they must still be ended.
    void abandonBatch();
    void endBatch();
    // Writes the record buffer as a new record. Sets 40, leaving the table as it was, when a
    // unique key's value already exists.
    void add();
    // Adds the record under the given row id, which orders it among records with equal key
    // values. Sets 40 when a unique key's value, or the row id, already exists.
    void addAt(std::int64_t rowid);
    // Removes the records whose number field `field` holds `value`; returns how many, or -1
    // with the error set.
    std::int64_t removeWhere(int field, std::int64_t value);
    // Gives the records whose number field `field` holds `from` the value `to` instead and
    // moves their row ids by `rowidShift`; returns how many, or -1 with the error set.
    std::int64_t renumber(int field, std::int64_t from, std::int64_t to, std::int64_t rowidShift);
    // The stamp of the open file; nullopt when it is closed or cannot be read.
    std::optional<DataFileStamp> stamp();

    // Sequential reading of the file itself, in a key's order.
    void setOrder(KeyNumber key) { cursor_.setOrder(key); }
    void setOrderFromBuffer(KeyNumber key) { cursor_.setOrderFromBuffer(key); }
    bool next() { return cursor_.next(); }
    bool previous() { return cursor_.previous(); }
    std::string position() const { return cursor_.position(); }
    void reset(std::string_view position) { cursor_.reset(position); }
    // Reads the record whose key fields equal the buffer's. Sets 0 or 35.
    void get(KeyNumber key);

    // Differs from every earlier answer once the file's records may have changed since: a
    // change made through this process (its generation) or a write that another connection
    // committed to the file (SQLite's data_version). 0 while the file is closed.
    std::uint64_t changeMark();

    // Reads the open file's pages into this process's map of it on a helper thread, so that
    // the first reads after an open cost what later ones do; until the file closes. A hint:
    // the error is left as it was.
    void readAhead();

    struct Attachment;  // the file's place in the process's connection

private:
    friend struct storage::Rows;
    void addRow(std::optional<std::int64_t> rowid);
    std::int64_t changeRows(const std::string& sql, std::int64_t first,
                            std::optional<std::int64_t> second, std::optional<std::int64_t> third);

    const TableDef& table_;
    std::vector<BoundField> buffer_;
    KeyCursor cursor_;
    bool open_ = false;
    bool readOnly_ = false;
    int recoverSeconds_ = 0;                  // wait for the next open, from "Recover=n"
    std::uint64_t generation_ = 0;            // raised by every change made through this process
    std::unique_ptr<Attachment> attachment_;  // set while open
};

}  // namespace velloran
