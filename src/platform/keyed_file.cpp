#include "platform/keyed_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>

#include "platform/share_lock.h"
#include "platform/sqlite_handle.h"

namespace velloran {

namespace {

constexpr std::int32_t ApplicationId = 0x564C524E;  // marks the files this system creates
constexpr int BusyMilliseconds = 5000;

std::string columnList(const TableDef& table) {
    std::string out;
    for (const auto& field : table.fields) {
        if (!out.empty()) out += ", ";
        out += sqlite::quoted(field.column());
    }
    return out;
}

// The text SQLite keeps for the table (with no schema named); compared at every open.
std::string createTableSql(const TableDef& table, const std::string& schema) {
    std::string sql = "CREATE TABLE ";
    if (!schema.empty()) sql += schema + ".";
    sql += sqlite::quoted(table.name) + " (";
    bool first = true;
    for (const auto& field : table.fields) {
        if (!first) sql += ", ";
        first = false;
        sql += sqlite::quoted(field.column());
        sql += field.kind == FieldKind::Number ? " INTEGER NOT NULL DEFAULT 0"
                                               : " TEXT NOT NULL DEFAULT '' COLLATE NOCASE";
    }
    return sql + ")";
}

// The text SQLite keeps for a key's index; compared at every open.
std::string indexSql(const TableDef& table, const KeyDef& key, const std::string& schema) {
    std::string sql = key.unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ";
    if (!schema.empty()) sql += schema + ".";
    sql += sqlite::quoted(key.name) + " ON " + sqlite::quoted(table.name) + " (";
    bool first = true;
    for (int component : key.components) {
        if (!first) sql += ", ";
        first = false;
        sql += sqlite::quoted(table.fields[static_cast<std::size_t>(component)].column());
    }
    return sql + ")";
}

std::string uriFor(const std::string& path, bool writes) {
    std::string uri = "file:";
    for (unsigned char c : path) {
        if (c == '?' || c == '#' || c == '%' || c < 0x21 || c >= 0x7F) {
            static const char* digits = "0123456789ABCDEF";
            uri += '%';
            uri += digits[c >> 4];
            uri += digits[c & 15];
        } else {
            uri += static_cast<char>(c);
        }
    }
    return uri + (writes ? "?mode=rw" : "?mode=ro");
}

void setErrorFromErrno(int err) {
    switch (err) {
    case ENOENT:
    case ENOTDIR: setError(error::FileNotFound); break;
    case EACCES:
    case EPERM:
    case EROFS: setError(error::AccessDenied); break;
    default: setDriverError(std::strerror(err), std::to_string(err)); break;
    }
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
    if (db.open(uriFor(path, true), SQLITE_OPEN_URI | SQLITE_OPEN_READWRITE) != SQLITE_OK) return;
    sqlite3_busy_timeout(db.get(), BusyMilliseconds);
    db.exec("SELECT count(*) FROM main.sqlite_schema");
}

}  // namespace

// The process's one connection. The first file opened is its main database and the others are
// attached to it, so the batches of all files commit as one transaction across the files.
struct Store {
    std::recursive_mutex mutex;
    sqlite::Connection db;
    std::string mainPath;       // the main database's path while the connection is open
    int openFiles = 0;          // files open through this connection
    int batches = 0;            // batches begun and not yet ended, over all files
    // Set when the transaction of the batches under way has ended before they did: SQLite
    // rolled it back after a failed statement, a caller abandoned it, or it could not begin.
    // Every later write of these batches is refused with the failure, and ending them reports
    // it; it clears when the last of them ends.
    bool failed = false;
    ErrorCode failure = error::NoError;
    std::string failureText, failureCode;
    std::vector<KeyedFile::Attachment*> attachments;
};

// Never destroyed: keyed files with static storage (the catalogue's own) may still be open at
// exit, and their destructors close them through the store after other statics are gone.
Store& store() {
    static Store* const s = new Store;
    return *s;
}

struct KeyedFile::Attachment {
    std::string path;
    std::string schema;  // quoted schema name in SQL text: "main" or the table's name
    bool isMain = false;
    int fd = -1;         // holds the sharing marks and reads the header
    ShareLock share;
    bool writes = false;
    int batches = 0;     // this file's batches under way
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

    sqlite::Statement* statement(const std::string& sql) {
        auto it = statements.find(sql);
        if (it == statements.end()) {
            sqlite::Statement stmt;
            const int rc = stmt.prepare(store().db.get(), sql);
            if (rc != SQLITE_OK) {
                sqlite::setErrorFrom(rc, store().db.get());
                return nullptr;
            }
            it = statements.emplace(sql, std::move(stmt)).first;
        }
        return &it->second;
    }
};

namespace {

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
    const auto sql = "PRAGMA " + schema + ".user_version = " +
                     std::to_string(static_cast<std::int32_t>(counterNow + 1));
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
        for (auto* a : s.attachments) sql += " + (SELECT count(*) FROM " + a->schema + ".sqlite_schema)";
        rc = s.db.exec(sql.c_str());
        if (rc != SQLITE_OK) {
            sqlite::setErrorFrom(rc, s.db.get());
            rollBack(s);
            return;
        }
    }
    for (auto* a : s.attachments) {
        a->counterKnown = rc == SQLITE_OK && a->writes && readChangeCounter(a->fd, a->counterAtBegin);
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

}  // namespace

namespace {

// Checks that an attached file holds this table with every key as defined, and that its keys
// agree with the table when the file was last written by someone else. Sets 0, 32, 46, 47, 90.
bool checkLayout(const TableDef& table, KeyedFile::Attachment& a) {
    sqlite3* db = store().db.get();
    const auto appId = queryValue(db, "PRAGMA " + a.schema + ".application_id", FieldKind::Number);
    if (!appId) return false;
    const auto id = std::get<std::int64_t>(*appId);
    if (id != 0 && id != ApplicationId) {
        setError(error::NotADataFile);
        return false;
    }
    // The schema: exactly this table, as this system creates it (every field a column of its
    // kind, texts compared without letter case), and the table's keys; nothing else. A trigger,
    // a view, another index or another table would let SQL from the file run or change what an
    // add or a read does, so a file that holds one is not a data file of this table.
    {
        std::map<std::string, std::string, std::less<>> indexes;
        bool tableSeen = false, foreign = false;
        sqlite::Statement list;
        int rc = list.prepare(db, "SELECT type, name, sql FROM " + a.schema + ".sqlite_schema");
        if (rc != SQLITE_OK) {
            sqlite::setErrorFrom(rc, db);
            return false;
        }
        while ((rc = list.step()) == SQLITE_ROW) {
            const auto type = std::get<std::string>(list.column(0, FieldKind::Text));
            auto name = std::get<std::string>(list.column(1, FieldKind::Text));
            const auto sql = std::get<std::string>(list.column(2, FieldKind::Text));
            const bool isKey = std::any_of(table.keys.begin(), table.keys.end(),
                                           [&name](const KeyDef& key) { return key.name == name; });
            if (type == "table" && sameName(name, table.name) && sql == createTableSql(table, "")) {
                tableSeen = true;
            } else if (type == "index" && isKey) {
                indexes[std::move(name)] = sql;
            } else {
                foreign = true;
            }
        }
        if (rc != SQLITE_DONE) {
            sqlite::setErrorFrom(rc, db);
            return false;
        }
        if (!tableSeen || foreign) {
            setError(error::NotADataFile);
            return false;
        }
        // The keys: an index of each key's name with the key's definition.
        for (const auto& key : table.keys) {
            const auto it = indexes.find(key.name);
            if (it == indexes.end() || it->second != indexSql(table, key, "")) {
                setError(error::KeysInvalid);
                return false;
            }
        }
    }
    // The stamp: when another program wrote the file last, check the keys against the table.
    std::uint32_t counter = 0;
    const auto stamp = queryValue(db, "PRAGMA " + a.schema + ".user_version", FieldKind::Number);
    if (!stamp) return false;
    if (readChangeCounter(a.fd, counter) &&
        static_cast<std::uint32_t>(std::get<std::int64_t>(*stamp)) == counter) {
        setError(error::NoError);
        return true;
    }
    sqlite::Statement check;
    int rc = check.prepare(db, "PRAGMA " + a.schema + ".integrity_check(" +
                                   sqlite::quoted(table.name) + ")");
    if (rc != SQLITE_OK) {
        sqlite::setErrorFrom(rc, db);
        return false;
    }
    std::string firstProblem;
    bool keysOnly = true;
    while ((rc = check.step()) == SQLITE_ROW) {
        const auto line = std::get<std::string>(check.column(0, FieldKind::Text));
        if (line == "ok") continue;
        if (firstProblem.empty()) firstProblem = line;
        // Problems of an index alone are mended by rebuilding the keys.
        if (line.find("index") == std::string::npos) keysOnly = false;
    }
    if (rc != SQLITE_DONE) {
        sqlite::setErrorFrom(rc, db);
        return false;
    }
    if (!firstProblem.empty()) {
        if (keysOnly) setError(error::KeysInvalid);
        else setDriverError(firstProblem, std::to_string(SQLITE_CORRUPT));
        return false;
    }
    // The file is sound: stamp it so later opens skip the check. A stamp that cannot be
    // written only means that the next open checks again.
    if (a.writes && readChangeCounter(a.fd, counter)) writeStamp(db, a.schema, counter);
    setError(error::NoError);
    return true;
}

// The commit across files needs every file that is written to keep a rollback journal: a file
// that another program switched to write-ahead logging is switched back, which SQLite does only
// while no other program has the file open. Sets 0, or 90 when the file stays as it is.
bool useRollbackJournal(sqlite3* db, const KeyedFile::Attachment& a) {
    const auto mode = queryValue(db, "PRAGMA " + a.schema + ".journal_mode = DELETE", FieldKind::Text);
    if (mode && sameName(std::get<std::string>(*mode), "delete")) return true;
    if (!mode && lastError() != error::FileLocked) return false;
    setDriverError(a.path + (mode ? " keeps its journal as " + std::get<std::string>(*mode)
                                  : std::string(" is in WAL mode, held by another program")),
                   std::to_string(SQLITE_BUSY));
    return false;
}

}  // namespace

KeyedFile::KeyedFile(const TableDef& table, std::vector<BoundField> buffer)
    : table_(table), buffer_(std::move(buffer)), cursor_(*this) {}

KeyedFile::~KeyedFile() {
    if (open_) close();
}

std::string KeyedFile::name() const { return std::string(table_.name) + std::string(Extension); }

void KeyedFile::create() {
    std::lock_guard lock(store().mutex);
    const std::string path = name();
    // The new file is built under a name of its own, with the permissions the user's umask
    // gives new files.
    static std::atomic<unsigned> serial{0};
    const std::string temp = path + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
    const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        setErrorFromErrno(errno);
        return;
    }
    ::close(fd);
    ErrorCode result = error::NoError;
    {
        sqlite::Connection db;
        int rc = db.open(temp, SQLITE_OPEN_READWRITE);
        // Large pages make the sorted key builds of an import markedly cheaper.
        std::string sql = "PRAGMA page_size = 16384; BEGIN;" + createTableSql(table_, "main") + ";";
        for (const auto& key : table_.keys) sql += indexSql(table_, key, "main") + ";";
        sql += "PRAGMA application_id = " + std::to_string(ApplicationId) + "; COMMIT;";
        if (rc == SQLITE_OK) rc = db.exec(sql.c_str());
        // Stamp the new file as written by this system (see stampFiles).
        const int tfd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
        std::uint32_t counter = 0;
        if (rc == SQLITE_OK && tfd >= 0 && readChangeCounter(tfd, counter)) {
            rc = writeStamp(db.get(), "main", counter);
        }
        if (tfd >= 0) ::close(tfd);
        result = sqlite::setErrorFrom(rc, db.get());
        db.close();
    }
    // The new file takes the name only when no file has it, so a file that another program
    // created meanwhile is never replaced.
    if (result == error::NoError && ::link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) {
        setErrorFromErrno(errno);
        result = lastError();
    }
    ::unlink(temp.c_str());
    if (result == error::NoError) setError(error::NoError);
}

void KeyedFile::open(std::uint8_t mode) {
    auto& s = store();
    std::lock_guard lock(s.mutex);
    if (open_) {
        setError(error::AlreadyOpen);
        return;
    }
    const std::string path = name();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        setErrorFromErrno(errno);
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        setError(error::NotADataFile);
        return;
    }
    auto a = std::make_unique<Attachment>();
    a->path = path;
    a->writes = modeWrites(mode);
    a->fd = ::open(path.c_str(), (a->writes ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (a->fd < 0) {
        setErrorFromErrno(errno);
        return;
    }
    const int wait = recoverSeconds_;
    recoverSeconds_ = 0;
    const ErrorCode shared =
        wait > 0 ? a->share.acquireWaiting(a->fd, mode, wait) : a->share.acquire(a->fd, mode);
    if (shared != error::NoError) {
        setError(shared);
        return;
    }
    if (!looksLikeDatabase(a->fd)) {
        setError(error::NotADataFile);
        return;
    }

    if (!a->writes) rollBackLeftJournal(path);

    // Join the connection: as its main database when there is none yet, else attached.
    bool attached = false;
    if (!s.db) {
        const int flags = SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX |
                          (a->writes ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY);
        const int rc = s.db.open(uriFor(path, a->writes), flags);
        if (rc != SQLITE_OK) {
            sqlite::setErrorFrom(rc, s.db.get());
            s.db.close();
            return;
        }
        sqlite3_busy_timeout(s.db.get(), BusyMilliseconds);
        sqlite3_extended_result_codes(s.db.get(), 1);
        // The catalogue holds nothing secret: emptying it need not overwrite the old content.
        s.db.exec("PRAGMA secure_delete = OFF");
        // The keys an import builds at its end sort more than the cache holds once a catalogue
        // reaches about a million prompts; SQLite then sorts its parts on helper threads
        // (about 6% of a 1 GB import, nothing below that size).
        s.db.exec("PRAGMA threads = 4");
        s.mainPath = path;
        a->isMain = true;
    } else if (s.mainPath == path) {
        a->isMain = true;
    } else {
        sqlite::Statement attach;
        int rc = attach.prepare(s.db.get(), "ATTACH DATABASE ?1 AS ?2");
        if (rc == SQLITE_OK) {
            attach.bindText(1, uriFor(path, a->writes));
            attach.bindText(2, table_.name);
            rc = attach.step();
        }
        if (rc != SQLITE_DONE) {
            sqlite::setErrorFrom(rc, s.db.get());
            return;
        }
        attached = true;
    }
    a->schema = a->isMain ? "main" : sqlite::quoted(table_.name);

    if (!checkLayout(table_, *a) || (a->writes && !useRollbackJournal(s.db.get(), *a))) {
        const ErrorCode failure = lastError();
        const std::string text = driverErrorText(), code = driverErrorCode();
        a->statements.clear();
        if (attached) {
            const auto sql = "DETACH DATABASE " + a->schema;
            s.db.exec(sql.c_str());
        }
        if (s.openFiles == 0) {
            s.db.close();
            s.mainPath.clear();
        }
        if (failure == error::DriverError) setDriverError(text, code);
        else setError(failure);
        return;
    }
    // A page cache of a fixed size, whatever the file's size: memory stays flat. Reads take
    // the pages straight from the mapped file (see mapFiles).
    const auto cache = "PRAGMA " + a->schema + ".cache_size = -16384";
    s.db.exec(cache.c_str());
    mapFile(s.db.get(), *a, true);
    ++s.openFiles;
    s.attachments.push_back(a.get());
    attachment_ = std::move(a);
    open_ = true;
    readOnly_ = !attachment_->writes;
    ++generation_;
    setError(error::NoError);
}

void KeyedFile::close() {
    auto& s = store();
    std::lock_guard lock(s.mutex);
    if (!open_) {
        setError(error::FileNotOpen);
        return;
    }
    if (s.batches > 0) {
        // Closing in the middle of a batch gives up the whole transaction.
        rollBack(s);
        mapFiles(s, true);
        s.batches = 0;
        s.failed = false;
        for (auto* a : s.attachments) a->batches = 0;
    }
    attachment_->statements.clear();
    if (!attachment_->isMain) {
        const auto sql = "DETACH DATABASE " + attachment_->schema;
        const int rc = s.db.exec(sql.c_str());
        if (rc != SQLITE_OK) {
            // The file stays attached, so it stays open too: closing may be tried again.
            sqlite::setErrorFrom(rc, s.db.get());
            return;
        }
    }
    std::erase(s.attachments, attachment_.get());
    attachment_.reset();
    open_ = false;
    ++generation_;
    if (--s.openFiles == 0) {
        const int rc = s.db.close();
        if (rc != SQLITE_OK) {
            // The connection stays, with the main database it names.
            sqlite::setErrorFrom(rc, s.db.get());
            return;
        }
        s.mainPath.clear();
    }
    setError(error::NoError);
}

std::string KeyedFile::send(std::string_view command) {
    constexpr std::string_view recover = "Recover=";
    if (command.size() > recover.size() && sameName(command.substr(0, recover.size()), recover)) {
        int seconds = 0;
        for (char c : command.substr(recover.size())) {
            if (c < '0' || c > '9') {
                seconds = 0;
                break;
            }
            seconds = std::min(seconds * 10 + (c - '0'), 3600);
        }
        recoverSeconds_ = seconds;
    }
    setError(error::NoError);
    return {};
}

void KeyedFile::rebuildKeys() {
    std::lock_guard lock(store().mutex);
    if (open_) {
        setError(error::AlreadyOpen);
        return;
    }
    const std::string path = name();
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        setErrorFromErrno(errno);
        return;
    }
    ShareLock share;
    ErrorCode result = share.acquire(fd, open_mode::ReadWrite | open_mode::DenyAll);
    if (result == error::NoError && !looksLikeDatabase(fd)) {
        setError(error::NotADataFile);
        result = lastError();
    }
    if (result == error::NoError) {
        sqlite::Connection db;
        int rc = db.open(uriFor(path, true), SQLITE_OPEN_URI | SQLITE_OPEN_READWRITE);
        sqlite3_busy_timeout(db.get(), BusyMilliseconds);
        sqlite3_extended_result_codes(db.get(), 1);
        if (rc == SQLITE_OK) rc = db.exec("BEGIN IMMEDIATE");
        // Drop every index of the table (its keys and any other), then build the keys anew.
        std::vector<std::string> drops;
        if (rc == SQLITE_OK) {
            sqlite::Statement list;
            rc = list.prepare(db.get(), "SELECT name FROM main.sqlite_schema WHERE type = 'index' "
                                        "AND tbl_name = ?1 AND sql IS NOT NULL");
            if (rc == SQLITE_OK) {
                list.bindText(1, table_.name);
                while ((rc = list.step()) == SQLITE_ROW) {
                    drops.push_back(std::get<std::string>(list.column(0, FieldKind::Text)));
                }
                if (rc == SQLITE_DONE) rc = SQLITE_OK;
            }
        }
        if (rc == SQLITE_OK) {
            sqlite::Statement table;
            rc = table.prepare(db.get(), "SELECT 1 FROM main.sqlite_schema WHERE type = 'table' "
                                         "AND name = ?1");
            if (rc == SQLITE_OK) {
                table.bindText(1, table_.name);
                rc = table.step();
                rc = rc == SQLITE_ROW ? SQLITE_OK : rc == SQLITE_DONE ? SQLITE_NOTADB : rc;
            }
        }
        std::string sql;
        for (const auto& drop : drops) sql += "DROP INDEX main." + sqlite::quoted(drop) + ";";
        for (const auto& key : table_.keys) sql += indexSql(table_, key, "main") + ";";
        if (rc == SQLITE_OK) rc = db.exec(sql.c_str());
        std::uint32_t counter = 0;
        if (rc == SQLITE_OK && readChangeCounter(fd, counter)) rc = writeStamp(db.get(), "main", counter);
        if (rc == SQLITE_OK) rc = db.exec("COMMIT");
        result = sqlite::setErrorFrom(rc, db.get());
        if (rc != SQLITE_OK) {
            const std::string text = driverErrorText(), code = driverErrorCode();
            db.exec("ROLLBACK");
            if (result == error::DriverError) setDriverError(text, code);
            else setError(result);
        }
    } else {
        setError(result);
    }
    share.release();
    ::close(fd);
}

void KeyedFile::empty() {
    std::lock_guard lock(store().mutex);
    if (!open_) return setError(error::FileNotOpen);
    auto& a = *attachment_;
    auto& s = store();
    if (refused(s)) return;
    ++generation_;
    if (!run(a, "DELETE FROM " + a.schema + "." + sqlite::quoted(table_.name))) {
        checkTransaction(s);
        return;
    }
    if (a.batches == 0) return;
    // Inside a batch, keys that accept duplicates are built once when the batch ends: one
    // sorted build is far cheaper than entering each added record.
    for (std::size_t k = 0; k < table_.keys.size(); ++k) {
        const auto& key = table_.keys[k];
        if (key.unique || std::find(a.deferredKeys.begin(), a.deferredKeys.end(), k) != a.deferredKeys.end()) {
            continue;
        }
        a.statements.clear();
        if (!run(a, "DROP INDEX " + a.schema + "." + sqlite::quoted(key.name))) {
            checkTransaction(s);
            return;
        }
        a.deferredKeys.push_back(static_cast<KeyNumber>(k));
    }
    setError(error::NoError);
}

void KeyedFile::beginBatch() {
    auto& s = store();
    std::lock_guard lock(s.mutex);
    if (!open_) return setError(error::FileNotOpen);
    if (s.batches == 0) {
        s.failed = false;
        beginTransaction(s);
        // A batch that cannot begin still counts until it ends: its writes are refused.
        if (lastError() != error::NoError) rememberFailure(s);
    }
    ++s.batches;
    ++attachment_->batches;
    if (s.failed) return reportFailure(s);
    setError(error::NoError);
}

void KeyedFile::abandonBatch() {
    auto& s = store();
    std::lock_guard lock(s.mutex);
    if (!open_ || attachment_->batches == 0) return setError(error::FileNotOpen);
    if (!s.failed) {
        setDriverError("the changes were given up", std::to_string(SQLITE_ABORT));
        rememberFailure(s);
        rollBack(s);
    }
    setError(error::NoError);
}

void KeyedFile::endBatch() {
    auto& s = store();
    std::lock_guard lock(s.mutex);
    if (!open_ || attachment_->batches == 0) return setError(error::FileNotOpen);
    auto& a = *attachment_;
    if (--a.batches == 0 && !a.deferredKeys.empty() && !refused(s)) {
        // The keys put off by the emptying are built now, in one sorted run each; a key that
        // cannot be built gives up the whole transaction, never a catalogue without it.
        a.statements.clear();
        std::string sql;
        for (KeyNumber k : a.deferredKeys) {
            sql += indexSql(table_, table_.keys[static_cast<std::size_t>(k)], a.schema) + ";";
        }
        const int rc = s.db.exec(sql.c_str());
        a.deferredKeys.clear();
        if (rc != SQLITE_OK) {
            sqlite::setErrorFrom(rc, s.db.get());
            rememberFailure(s);
            rollBack(s);
        }
    }
    if (--s.batches > 0) {
        if (s.failed) return reportFailure(s);
        return setError(error::NoError);
    }
    if (s.failed || refused(s)) {
        rollBack(s);
        mapFiles(s, true);
        reportFailure(s);
        s.failed = false;
        return;
    }
    endTransaction(s);
    mapFiles(s, true);  // leaves the error as the commit set it
}

void KeyedFile::add() {
    std::lock_guard lock(store().mutex);
    if (!open_) return setError(error::FileNotOpen);
    auto& a = *attachment_;
    if (!a.writes) return setError(error::AccessDenied);
    auto& s = store();
    if (refused(s)) return;
    if (a.insertSql.empty()) {
        a.insertSql = "INSERT INTO " + a.schema + "." + sqlite::quoted(table_.name) + " (" +
                      columnList(table_) + ") VALUES (";
        for (std::size_t i = 0; i < table_.fields.size(); ++i) a.insertSql += i == 0 ? "?" : ", ?";
        a.insertSql += ")";
    }
    auto* stmt = a.statement(a.insertSql);
    if (stmt == nullptr) return;
    for (std::size_t i = 0; i < buffer_.size(); ++i) {
        const auto& field = buffer_[i];
        // The buffer outlives the step, so its texts are bound without a copy.
        if (field.number != nullptr) stmt->bindInt(static_cast<int>(i + 1), *field.number);
        else stmt->bindStaticText(static_cast<int>(i + 1), field.text->value());
    }
    const int rc = stmt->step();
    stmt->reset();
    ++generation_;
    if (sqlite::setErrorFrom(rc, s.db.get()) != error::NoError &&
        lastError() != error::DuplicateKey) {
        checkTransaction(s);
    }
}

void KeyedFile::get(KeyNumber key) {
    std::lock_guard lock(store().mutex);
    if (!open_) return setError(error::FileNotOpen);
    auto& a = *attachment_;
    const auto& def = table_.keys[static_cast<std::size_t>(key)];
    std::string sql = "SELECT rowid, " + columnList(table_) + " FROM " + a.schema + "." +
                      sqlite::quoted(table_.name) + " WHERE ";
    std::string order;
    for (std::size_t i = 0; i < def.components.size(); ++i) {
        const auto column = sqlite::quoted(table_.fields[static_cast<std::size_t>(def.components[i])].column());
        sql += (i == 0 ? "" : " AND ") + column + " = ?";
        order += column + ", ";
    }
    sql += " ORDER BY " + order + "rowid LIMIT 1";
    auto* stmt = a.statement(sql);
    if (stmt == nullptr) return;
    for (std::size_t i = 0; i < def.components.size(); ++i) {
        stmt->bindValue(static_cast<int>(i + 1),
                        fieldValue(buffer_[static_cast<std::size_t>(def.components[i])]));
    }
    const int rc = stmt->step();
    if (rc == SQLITE_ROW) {
        StoredRow row;
        const bool read = stmt->row(0, table_, name(), row);
        stmt->reset();
        if (!read) return;
        load(row);
        setError(error::NoError);
        return;
    }
    stmt->reset();
    if (rc == SQLITE_DONE) setError(error::RecordNotFound);
    else sqlite::setErrorFrom(rc, store().db.get());
}

void KeyedFile::fetch(const FetchRequest& request, std::vector<StoredRow>& out) {
    std::lock_guard lock(store().mutex);
    out.clear();
    if (!open_) return setError(error::FileNotOpen);
    auto& a = *attachment_;
    const auto& key = table_.keys[static_cast<std::size_t>(request.key)];
    const std::size_t parts = key.components.size();
    std::vector<std::string> columns;
    std::string order;
    for (int component : key.components) {
        columns.push_back(sqlite::quoted(table_.fields[static_cast<std::size_t>(component)].column()));
        order += columns.back() + (request.backward ? " DESC, " : ", ");
    }
    order += request.backward ? "rowid DESC" : "rowid";
    const std::string select = "SELECT rowid, " + columnList(table_) + " FROM " + a.schema + "." +
                               sqlite::quoted(table_.name);
    const std::string filter =
        request.filter == nullptr
            ? std::string()
            : sqlite::quoted(table_.fields[static_cast<std::size_t>(request.filter->field)].column()) + " = ?";

    // Reading on from a place runs in stages, each one range of the key's index: first the
    // records with all the place's key values (by row id), then those with the first n - 1
    // values and a greater n-th, and so on. A single comparison of the whole row value would
    // make SQLite walk every record with the place's first value, however many there are.
    const std::size_t stages = request.bound == KeyPlace::Bound::None ? 1 : parts + 1;
    const bool inclusive = request.bound == KeyPlace::Bound::Inclusive;
    const char* beyond = request.backward ? " < " : " > ";
    for (std::size_t stage = 0; stage < stages && static_cast<int>(out.size()) < request.limit; ++stage) {
        // `equal` leading components are held at the place's values; the next one (or the
        // row id, in the first stage) must lie beyond it.
        const std::size_t equal = request.bound == KeyPlace::Bound::None ? 0 : parts - stage;
        std::string where = filter;
        auto also = [&where](const std::string& term) { where += (where.empty() ? "" : " AND ") + term; };
        if (request.bound != KeyPlace::Bound::None) {
            for (std::size_t i = 0; i < equal; ++i) also(columns[i] + " = ?");
            if (stage == 0) also(std::string("rowid") + (inclusive ? (request.backward ? " <= ?" : " >= ?") : std::string(beyond) + "?"));
            else also(columns[equal] + beyond + "?");
        }
        std::string sql = select;
        if (!where.empty()) sql += " WHERE " + where;
        sql += " ORDER BY " + order + " LIMIT ?";
        auto* stmt = a.statement(sql);
        if (stmt == nullptr) return;
        int param = 1;
        if (request.filter != nullptr) stmt->bindValue(param++, request.filter->value);
        if (request.bound != KeyPlace::Bound::None) {
            for (std::size_t i = 0; i < equal; ++i) stmt->bindValue(param++, request.from->values[i]);
            if (stage == 0) stmt->bindInt(param++, request.from->rowid);
            else stmt->bindValue(param++, request.from->values[equal]);
        }
        stmt->bindInt(param, std::int64_t{request.limit - static_cast<int>(out.size())});
        int rc;
        while ((rc = stmt->step()) == SQLITE_ROW) {
            StoredRow row;
            if (!stmt->row(0, table_, name(), row)) {
                stmt->reset();
                return;
            }
            out.push_back(std::move(row));
        }
        stmt->reset();
        if (sqlite::setErrorFrom(rc, store().db.get()) != error::NoError) return;
    }
}

bool KeyedFile::fetchRow(std::int64_t rowid, StoredRow& out) {
    std::lock_guard lock(store().mutex);
    if (!open_) {
        setError(error::FileNotOpen);
        return false;
    }
    auto& a = *attachment_;
    auto* stmt = a.statement("SELECT rowid, " + columnList(table_) + " FROM " + a.schema + "." +
                             sqlite::quoted(table_.name) + " WHERE rowid = ?");
    if (stmt == nullptr) return false;
    stmt->bindInt(1, rowid);
    const int rc = stmt->step();
    const bool read = rc == SQLITE_ROW && stmt->row(0, table_, name(), out);
    stmt->reset();
    if (read) {
        setError(error::NoError);
        return true;
    }
    if (rc == SQLITE_ROW) return false;
    if (rc == SQLITE_DONE) setError(error::RecordNotFound);
    else sqlite::setErrorFrom(rc, store().db.get());
    return false;
}

void KeyedFile::load(const StoredRow& row) {
    for (std::size_t i = 0; i < buffer_.size() && i < row.values.size(); ++i) {
        assignField(buffer_[i], row.values[i]);
    }
}

std::uint64_t KeyedFile::changeMark() {
    std::lock_guard lock(store().mutex);
    if (!open_) return 0;
    auto& a = *attachment_;
    std::uint64_t others = 0;
    if (auto* stmt = a.statement("PRAGMA " + a.schema + ".data_version")) {
        if (stmt->step() == SQLITE_ROW) {
            others = static_cast<std::uint64_t>(std::get<std::int64_t>(stmt->column(0, FieldKind::Number)));
        }
        stmt->reset();
    }
    // The generation (at least 1 while open) counts this process's changes, data_version the
    // others'; each stays far below 2^32 in a program's life.
    return (generation_ << 32) ^ (others & 0xFFFFFFFFu);
}

}  // namespace velloran
