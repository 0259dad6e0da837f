// Owning wrappers for SQLite connections and statements, and the one place where an SQLite
// result becomes this system's error code. Only platform sources include this header.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/storage/record.h"

namespace velloran::sqlite {

// Sets the last error from an SQLite result code (0 for success). Codes the services name get
// their own number (busy: 32, not a database: 47, a unique key repeated: 40, read-only or
// refused: 5); everything else is error 90 with SQLite's message and code as the driver's.
ErrorCode setErrorFrom(int rc, sqlite3* db);

class Connection {
public:
    Connection() = default;
    explicit Connection(sqlite3* db) : db_(db) {}
    Connection(Connection&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // Opens `path` with SQLite flags; returns the SQLite result (the connection is kept open
    // on failure too, so its message can be read, and closed by the destructor).
    int open(const std::string& path, int flags);
    // Runs SQL text that takes no parameters; returns the SQLite result.
    int exec(const char* sql);
    // Closes the connection; one that SQLite cannot close yet stays open. Returns the result.
    int close();
    sqlite3* get() const { return db_; }
    explicit operator bool() const { return db_ != nullptr; }

private:
    sqlite3* db_ = nullptr;
};

class Statement {
public:
    Statement() = default;
    Statement(Statement&& other) noexcept : stmt_(other.stmt_) { other.stmt_ = nullptr; }
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    int prepare(sqlite3* db, std::string_view sql);
    sqlite3_stmt* get() const { return stmt_; }
    explicit operator bool() const { return stmt_ != nullptr; }

    void bindValue(int index, const FieldValue& value);
    void bindInt(int index, std::int64_t value);
    void bindText(int index, std::string_view text);
    // Binds text that stays unchanged until the statement is reset.
    void bindStaticText(int index, std::string_view text);
    int step() { return sqlite3_step(stmt_); }
    // Resets for the next run and clears the bindings.
    void reset();
    FieldValue column(int index, FieldKind kind) const;
    // Reads the current row of a query that selects the row id at column `first` followed by
    // every field of `table`. A value whose storage class is not its field's kind sets error 90,
    // naming `file`, and gives false.
    bool row(int first, const TableDef& table, std::string_view file, StoredRow& out) const;

private:
    sqlite3_stmt* stmt_ = nullptr;
};

// What a value of another storage class than its column's means: "<file> is damaged: record N
// holds a blob in COLUMN, a text column".
std::string foreignValueText(std::string_view file, std::int64_t rowid, int storedClass,
                             std::string_view column, bool numberColumn);

// The connection's URI for a path, for reading only or for reading and writing.
std::string uriFor(const std::string& path, bool writes);

// An identifier quoted for SQL text ("a""b"). Identifiers come from the table definitions only.
std::string quoted(std::string_view identifier);

}  // namespace velloran::sqlite
