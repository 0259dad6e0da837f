// A table's layout as SQL text (the table and its keys), the check that a data file holds
// exactly that layout, and the rebuild of its keys. For the keyed-file sources only.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <string>

#include "platform/storage/record.h"
#include "platform/storage/store.h"

namespace velloran::storage {

// The table's columns, quoted and separated by commas.
std::string columnList(const TableDef& table);
// The text SQLite keeps for the table and for a key's index (with no schema named), which every
// open compares; with a schema, the statements that make them there.
std::string createTableSql(const TableDef& table, const std::string& schema);
std::string indexSql(const TableDef& table, const KeyDef& key, const std::string& schema);
// Runs a query and hands each of its rows to `row`, binding `text` to ?1 when it is given;
// returns SQLITE_OK when every row was read, or SQLite's error.
int eachRow(sqlite3* db, const std::string& sql, const std::function<void(sqlite::Statement&)>& row,
            const std::string* text = nullptr);
// Checks that an attached file holds this table with every key as defined, and nothing else.
// Sets 0, 32, 46, 47, 90.
bool checkLayout(const TableDef& table, KeyedFile::Attachment& a);
// Switches a file that is written to a rollback journal. Sets 0, or 90 when it stays as it is.
bool useRollbackJournal(sqlite3* db, const KeyedFile::Attachment& a);
// Drops every index of the table in the main database of `db` and builds its keys anew, in one
// transaction that also writes the file's stamp; returns SQLite's result.
int rebuildKeysOf(sqlite3* db, const TableDef& table, int fd);

}  // namespace velloran::storage
