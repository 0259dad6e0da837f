#include "platform/storage/store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace velloran {

namespace storage {

Store& store() {
    static Store* const s = new Store;
    return *s;
}

// The database header's file change counter, which SQLite raises once per write transaction.
bool readChangeCounter(int fd, std::uint32_t& counter) {
    unsigned char bytes[4];
    if (pread(fd, bytes, 4, 24) != 4) return false;
    counter = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
              (std::uint32_t{bytes[2]} << 8) | bytes[3];
    return true;
}

// Whether the first bytes are those of a database file. A file too short for a header, or
// with another header, is not a data file.
bool looksLikeDatabase(int fd) {
    char header[16];
    return pread(fd, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header) &&
           std::memcmp(header, "SQLite format 3", 16) == 0;
}

// One value of a one-row query, or nullopt with the error set.
std::optional<FieldValue> queryValue(sqlite3* db, const std::string& sql, FieldKind kind) {
    sqlite::Statement stmt;
    int rc = stmt.prepare(db, sql);
    if (rc == SQLITE_OK) rc = stmt.step();
    if (rc == SQLITE_ROW) {
        setError(error::NoError);
        return stmt.column(0, kind);
    }
    sqlite::setErrorFrom(rc == SQLITE_DONE ? SQLITE_ERROR : rc, db);
    return std::nullopt;
}

// A journal left behind by a writer that died in its commit must be rolled back before the file
// can be read, and a connection that only reads cannot do that: a short-lived one that may
// write does it, when the file lets us write. A journal of a writer still at work is not hot
// (the writer holds its lock), and SQLite leaves it alone.
void rollBackLeftJournal(const std::string& path) {
    if (::access((path + "-journal").c_str(), F_OK) != 0) return;
    sqlite::Connection db;
    if (db.open(sqlite::uriFor(path, true), SQLITE_OPEN_URI | SQLITE_OPEN_READWRITE) != SQLITE_OK)
        return;
    sqlite3_busy_timeout(db.get(), BusyMilliseconds);
    db.exec("SELECT count(*) FROM main.sqlite_schema");
}

// Runs a statement that returns no rows; sets the error.
bool run(KeyedFile::Attachment& a, const std::string& sql) {
    auto* stmt = a.statement(sql);
    if (stmt == nullptr) return false;
    const int rc = stmt->step();
    stmt->reset();
    return sqlite::setErrorFrom(rc, store().db.get()) == error::NoError;
}

// Writes a file's stamp: the change counter its header will hold once the transaction that
// writes the stamp commits. An open that finds the stamp equal to the counter knows that the
// last writer was this system, and spares the check of every key against the table.
int writeStamp(sqlite3* db, const std::string& schema, std::uint32_t counterNow) {
    const auto sql = "PRAGMA " + schema +
                     ".user_version = " + std::to_string(static_cast<std::int32_t>(counterNow + 1));
    return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
}

// Reads take the pages straight from the file mapped into memory (as much of it as SQLite
// maps): a record out of the cache costs no read call and no copy, so a page of a large file
// costs about what it costs in a small one, and the mapped pages are the system's file cache,
// which it reclaims when memory is short, not memory of this process. SQLite lowers the size
// asked for to its own limit (2 GB in Debian's build). While a transaction writes, nothing is
// mapped: the writer reads little, and the pages it touches would only stay resident.
constexpr std::int64_t MapBytes = std::int64_t{1} << 40;

void mapFile(sqlite3* db, const KeyedFile::Attachment& a, bool mapped) {
    const auto sql = "PRAGMA " + a.schema + ".mmap_size = " + std::to_string(mapped ? MapBytes : 0);
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
}

void mapFiles(Store& s, bool mapped) {
    for (auto* a : s.attachments) {
        if (a->writes) mapFile(s.db.get(), *a, mapped);
    }
}

// Keeps the calling thread's last error as the failure of the batches under way.
void rememberFailure(Store& s) {
    if (s.failed) return;
    s.failed = true;
    s.failure = lastError() != error::NoError ? lastError() : error::DriverError;
    s.failureText = driverErrorText();
    s.failureCode = driverErrorCode();
    if (s.failure == error::DriverError && s.failureText.empty()) {
        s.failureText = "the changes were given up";
        s.failureCode = std::to_string(SQLITE_ABORT);
    }
}

void reportFailure(const Store& s) {
    if (s.failure == error::DriverError) setDriverError(s.failureText, s.failureCode);
    else setError(s.failure);
}

// Ends the transaction, giving up every change of its batches (unless SQLite already has), and
// forgets what those changes had put off: the keys they dropped are back.
void rollBack(Store& s) {
    if (sqlite3_get_autocommit(s.db.get()) == 0) s.db.exec("ROLLBACK");
    for (auto* a : s.attachments) {
        a->deferredKeys.clear();
        a->counterKnown = false;
    }
}

// After a write of the batches under way failed: when SQLite has ended the transaction on its
// own (a full disk, an I/O error, no memory), the batches are over and nothing more of them
// may be written, or it would be stored by itself onto the old content.
void checkTransaction(Store& s) {
    if (s.batches > 0 && !s.failed && sqlite3_get_autocommit(s.db.get()) != 0) {
        rememberFailure(s);
        rollBack(s);
    }
}

// Whether a write must be refused because the transaction of the batches under way has ended;
// sets the failure as the error when it is.
bool refused(Store& s) {
    if (s.batches == 0) return false;
    if (!s.failed && sqlite3_get_autocommit(s.db.get()) != 0) {
        setDriverError("the transaction of the batch has ended", std::to_string(SQLITE_ABORT));
        rememberFailure(s);
        rollBack(s);
    }
    if (!s.failed) return false;
    reportFailure(s);
    return true;
}

// Begins the transaction of the batches. A connection that may write takes the write lock on
// every file at once (waiting for other writers up to the busy time, and failing before it
// changes anything when they do not let go); one that only reads takes its snapshot of every
// file in one statement, so that all its reads see one catalogue.
void beginTransaction(Store& s) {
    bool writes = false;
    for (auto* a : s.attachments) writes = writes || a->writes;
    if (writes) mapFiles(s, false);
    int rc = s.db.exec(writes ? "BEGIN IMMEDIATE" : "BEGIN");
    if (rc == SQLITE_OK && !writes && !s.attachments.empty()) {
        std::string sql = "SELECT 0";
        for (auto* a : s.attachments)
            sql += " + (SELECT count(*) FROM " + a->schema + ".sqlite_schema)";
        rc = s.db.exec(sql.c_str());
        if (rc != SQLITE_OK) {
            sqlite::setErrorFrom(rc, s.db.get());
            rollBack(s);
            return;
        }
    }
    for (auto* a : s.attachments) {
        a->counterKnown =
            rc == SQLITE_OK && a->writes && readChangeCounter(a->fd, a->counterAtBegin);
    }
    sqlite::setErrorFrom(rc, s.db.get());
}

// Commits the transaction of the batches: every file's changes are stored together, or, when
// the commit fails, none are.
void endTransaction(Store& s) {
    int rc = SQLITE_OK;
    for (auto* a : s.attachments) {
        if (rc == SQLITE_OK && a->writes && a->counterKnown) {
            rc = writeStamp(s.db.get(), a->schema, a->counterAtBegin);
        }
    }
    if (rc == SQLITE_OK) rc = s.db.exec("COMMIT");
    if (rc != SQLITE_OK) {
        sqlite::setErrorFrom(rc, s.db.get());
        rememberFailure(s);
        rollBack(s);
        reportFailure(s);
        s.failed = false;
    } else {
        setError(error::NoError);
    }
    for (auto* a : s.attachments) a->counterKnown = false;
}

}  // namespace storage

sqlite::Statement* KeyedFile::Attachment::statement(const std::string& sql) {
    auto it = statements.find(sql);
    if (it == statements.end()) {
        sqlite::Statement stmt;
        const int rc = stmt.prepare(storage::store().db.get(), sql);
        if (rc != SQLITE_OK) {
            sqlite::setErrorFrom(rc, storage::store().db.get());
            return nullptr;
        }
        it = statements.emplace(sql, std::move(stmt)).first;
    }
    return &it->second;
}

}  // namespace velloran
