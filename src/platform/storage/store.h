// The process's one SQLite connection to its keyed files, each file's place in it, and the
// transaction that the batches of all files share. The first file opened is the connection's
// main database and the others are attached to it, so the batches of all files commit as one
// transaction across the files. For the keyed-file sources only.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/share_lock.h"
#include "platform/storage/keyed_file.h"
#include "platform/storage/sqlite_handle.h"

namespace velloran {

namespace storage {

inline constexpr std::int32_t ApplicationId = 0x564C524E;  // marks the files this system creates
// How long a statement waits for another program's lock on a file: an import for a writer or
// a reader to let go, a reading for a writer's commit.
inline constexpr int BusyMilliseconds = 10000;

// The process's one connection.
struct Store {
    std::recursive_mutex mutex;
    sqlite::Connection db;
    std::string mainPath;  // the main database's path while the connection is open
    int openFiles = 0;     // files open through this connection
    int batches = 0;       // batches begun and not yet ended, over all files
    // Set when the transaction of the batches under way has ended before they did: SQLite
    // rolled it back after a failed statement, a caller abandoned it, or it could not begin.
    // Every later write of these batches is refused with the failure, and ending them reports
    // it; it clears when the last of them ends.
    bool failed = false;
    ErrorCode failure = error::NoError;
    std::string failureText, failureCode;
    std::vector<KeyedFile::Attachment*> attachments;
};

// The store, created on first use and never destroyed: keyed files with static storage (the
// catalogue's own) may still be open at exit, and their destructors close them through it.
Store& store();

}  // namespace storage

// A file's place in the connection, while it is open.
struct KeyedFile::Attachment {
    std::string path;
    std::string schema;  // quoted schema name in SQL text: "main" or the table's name
    bool isMain = false;
    int fd = -1;  // holds the sharing marks and reads the header
    ShareLock share;
    bool writes = false;
    int batches = 0;                   // this file's batches under way
    std::uint32_t counterAtBegin = 0;  // change counter when the transaction began
    bool counterKnown = false;
    std::vector<KeyNumber> deferredKeys;  // non-unique keys to build when the batch ends
    std::unordered_map<std::string, sqlite::Statement> statements;
    std::string insertSql;  // built once: adds are the hot path of an import

    ~Attachment() {
        statements.clear();
        share.release();
        if (fd >= 0) ::close(fd);
    }

    // The statement of an SQL text, prepared once on the connection; nullptr, with the error
    // set, when it cannot be prepared.
    sqlite::Statement* statement(const std::string& sql);
};

namespace storage {

// The database header's file change counter, which SQLite raises once per write transaction.
bool readChangeCounter(int fd, std::uint32_t& counter);
// Whether the first bytes are those of a database file.
bool looksLikeDatabase(int fd);
// One value of a one-row query, or nullopt with the error set.
std::optional<FieldValue> queryValue(sqlite3* db, const std::string& sql, FieldKind kind);
// Rolls back a journal that a writer which died in its commit left behind, when the file may
// be written; a reader cannot do it itself.
void rollBackLeftJournal(const std::string& path);
// Runs a statement of a file that returns no rows; sets the error.
bool run(KeyedFile::Attachment& a, const std::string& sql);
// Writes a file's stamp (see store.cpp); returns SQLite's result.
int writeStamp(sqlite3* db, const std::string& schema, std::uint32_t counterNow);
// Maps a file into memory for reading, or stops mapping it; mapFiles does it for every file
// that is written.
void mapFile(sqlite3* db, const KeyedFile::Attachment& a, bool mapped);
void mapFiles(Store& s, bool mapped);

// The transaction of the batches (see store.cpp for each step's rules).
void beginTransaction(Store& s);
void endTransaction(Store& s);
void rememberFailure(Store& s);
void reportFailure(const Store& s);
void rollBack(Store& s);
void checkTransaction(Store& s);
bool refused(Store& s);

}  // namespace storage

}  // namespace velloran
