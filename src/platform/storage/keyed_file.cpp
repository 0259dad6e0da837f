#include "platform/storage/keyed_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>

#include "platform/share_lock.h"
#include "platform/storage/key_rows.h"
#include "platform/storage/map_read_ahead.h"
#include "platform/storage/schema.h"
#include "platform/storage/sqlite_handle.h"
#include "platform/storage/store.h"

namespace velloran {

using namespace storage;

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
    const std::string temp =
        path + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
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
    // The open waits for another program's hold as long as "Recover=n" asks, and not at all
    // without it (the open check then asks again with a wait): one wait in all, for the
    // sharing marks and for SQLite's locks alike.
    const int wait = recoverSeconds_;
    recoverSeconds_ = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(wait);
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
        const int rc = s.db.open(sqlite::uriFor(path, a->writes), flags);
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
            attach.bindText(1, sqlite::uriFor(path, a->writes));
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

    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    sqlite3_busy_timeout(s.db.get(), static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
    const bool usable =
        checkLayout(table_, *a) && (!a->writes || useRollbackJournal(s.db.get(), *a));
    // Every later statement waits the busy time.
    sqlite3_busy_timeout(s.db.get(), BusyMilliseconds);
    if (!usable) {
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
    struct stat st {};
    if (::fstat(attachment_->fd, &st) == 0) storage::forgetReadAhead(st.st_dev, st.st_ino);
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
        int rc = db.open(sqlite::uriFor(path, true), SQLITE_OPEN_URI | SQLITE_OPEN_READWRITE);
        sqlite3_busy_timeout(db.get(), BusyMilliseconds);
        sqlite3_extended_result_codes(db.get(), 1);
        if (rc == SQLITE_OK) rc = rebuildKeysOf(db.get(), table_, fd);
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
        if (key.unique ||
            std::find(a.deferredKeys.begin(), a.deferredKeys.end(), k) != a.deferredKeys.end()) {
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

void KeyedFile::add() { addRow(std::nullopt); }

void KeyedFile::addAt(std::int64_t rowid) { addRow(rowid); }

void KeyedFile::addRow(std::optional<std::int64_t> rowid) {
    std::lock_guard lock(store().mutex);
    if (!open_) return setError(error::FileNotOpen);
    auto& a = *attachment_;
    if (!a.writes) return setError(error::AccessDenied);
    auto& s = store();
    if (refused(s)) return;
    if (a.insertSql.empty()) {
        // The row id is the first parameter: left unbound (null), SQLite picks the next one.
        a.insertSql = "INSERT INTO " + a.schema + "." + sqlite::quoted(table_.name) + " (rowid, " +
                      columnList(table_) + ") VALUES (?";
        for (std::size_t i = 0; i < table_.fields.size(); ++i) a.insertSql += ", ?";
        a.insertSql += ")";
    }
    auto* stmt = a.statement(a.insertSql);
    if (stmt == nullptr) return;
    if (rowid) stmt->bindInt(1, *rowid);
    for (std::size_t i = 0; i < buffer_.size(); ++i) {
        const auto& field = buffer_[i];
        // The buffer outlives the step, so its texts are bound without a copy.
        if (field.number != nullptr) stmt->bindInt(static_cast<int>(i + 2), *field.number);
        else stmt->bindStaticText(static_cast<int>(i + 2), field.text->value());
    }
    const int rc = stmt->step();
    stmt->reset();
    ++generation_;
    if (sqlite::setErrorFrom(rc, s.db.get()) != error::NoError &&
        lastError() != error::DuplicateKey) {
        checkTransaction(s);
    }
}

std::int64_t KeyedFile::changeRows(const std::string& sql, std::int64_t first,
                                   std::optional<std::int64_t> second,
                                   std::optional<std::int64_t> third) {
    std::lock_guard lock(store().mutex);
    if (!open_) {
        setError(error::FileNotOpen);
        return -1;
    }
    auto& a = *attachment_;
    if (!a.writes) {
        setError(error::AccessDenied);
        return -1;
    }
    auto& s = store();
    if (refused(s)) return -1;
    auto* stmt = a.statement(sql);
    if (stmt == nullptr) return -1;
    stmt->bindInt(1, first);
    if (second) stmt->bindInt(2, *second);
    if (third) stmt->bindInt(3, *third);
    const int rc = stmt->step();
    stmt->reset();
    ++generation_;
    if (sqlite::setErrorFrom(rc, s.db.get()) != error::NoError) {
        checkTransaction(s);
        return -1;
    }
    return sqlite3_changes64(s.db.get());
}

std::int64_t KeyedFile::removeWhere(int field, std::int64_t value) {
    if (!open_) {
        setError(error::FileNotOpen);
        return -1;
    }
    const auto column = sqlite::quoted(table_.fields[static_cast<std::size_t>(field)].column());
    return changeRows("DELETE FROM " + attachment_->schema + "." + sqlite::quoted(table_.name) +
                          " WHERE " + column + " = ?1",
                      value, std::nullopt, std::nullopt);
}

std::int64_t KeyedFile::renumber(int field, std::int64_t from, std::int64_t to,
                                 std::int64_t rowidShift) {
    if (!open_) {
        setError(error::FileNotOpen);
        return -1;
    }
    const auto column = sqlite::quoted(table_.fields[static_cast<std::size_t>(field)].column());
    return changeRows("UPDATE " + attachment_->schema + "." + sqlite::quoted(table_.name) +
                          " SET " + column + " = ?2, rowid = rowid + ?3 WHERE " + column + " = ?1",
                      from, to, rowidShift);
}

std::optional<DataFileStamp> KeyedFile::stamp() {
    std::lock_guard lock(store().mutex);
    if (!open_) return std::nullopt;
    const int fd = attachment_->fd;
    struct stat st {};
    std::uint32_t counter = 0;
    unsigned char version[4];
    if (::fstat(fd, &st) != 0 || !readChangeCounter(fd, counter) ||
        ::pread(fd, version, sizeof version, 60) != static_cast<ssize_t>(sizeof version)) {
        return std::nullopt;
    }
    const std::uint32_t userVersion = (std::uint32_t{version[0]} << 24) |
                                      (std::uint32_t{version[1]} << 16) |
                                      (std::uint32_t{version[2]} << 8) | version[3];
    DataFileStamp stamp;
    stamp.counter = counter;
    stamp.ours = userVersion == counter;
    stamp.size = st.st_size;
    stamp.device = static_cast<std::int64_t>(st.st_dev);
    stamp.inode = static_cast<std::int64_t>(st.st_ino);
    stamp.modified = std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
    return stamp;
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
        const auto column =
            sqlite::quoted(table_.fields[static_cast<std::size_t>(def.components[i])].column());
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
        Rows::load(*this, row);
        setError(error::NoError);
        return;
    }
    stmt->reset();
    if (rc == SQLITE_DONE) setError(error::RecordNotFound);
    else sqlite::setErrorFrom(rc, store().db.get());
}

void Rows::fetch(KeyedFile& file, const FetchRequest& request, std::vector<StoredRow>& out) {
    std::lock_guard lock(store().mutex);
    out.clear();
    if (!file.open_) return setError(error::FileNotOpen);
    auto& a = *file.attachment_;
    const TableDef& table_ = file.table_;
    const auto& key = table_.keys[static_cast<std::size_t>(request.key)];
    const std::size_t parts = key.components.size();
    std::vector<std::string> columns;
    std::string order;
    for (int component : key.components) {
        columns.push_back(
            sqlite::quoted(table_.fields[static_cast<std::size_t>(component)].column()));
        order += columns.back() + (request.backward ? " DESC, " : ", ");
    }
    order += request.backward ? "rowid DESC" : "rowid";
    const std::string select = "SELECT rowid, " + columnList(table_) + " FROM " + a.schema + "." +
                               sqlite::quoted(table_.name);
    const std::string filter =
        request.filter == nullptr
            ? std::string()
            : sqlite::quoted(
                  table_.fields[static_cast<std::size_t>(request.filter->field)].column()) +
                  " = ?";

    // Reading on from a place runs in stages, each one range of the key's index: first the
    // records with all the place's key values (by row id), then those with the first n - 1
    // values and a greater n-th, and so on. A single comparison of the whole row value would
    // make SQLite walk every record with the place's first value, however many there are.
    const std::size_t stages = request.bound == KeyPlace::Bound::None ? 1 : parts + 1;
    const bool inclusive = request.bound == KeyPlace::Bound::Inclusive;
    const char* beyond = request.backward ? " < " : " > ";
    for (std::size_t stage = 0; stage < stages && static_cast<int>(out.size()) < request.limit;
         ++stage) {
        // `equal` leading components are held at the place's values; the next one (or the
        // row id, in the first stage) must lie beyond it.
        const std::size_t equal = request.bound == KeyPlace::Bound::None ? 0 : parts - stage;
        std::string where = filter;
        auto also = [&where](const std::string& term) {
            where += (where.empty() ? "" : " AND ") + term;
        };
        if (request.bound != KeyPlace::Bound::None) {
            for (std::size_t i = 0; i < equal; ++i) also(columns[i] + " = ?");
            if (stage == 0)
                also(std::string("rowid") + (inclusive ? (request.backward ? " <= ?" : " >= ?")
                                                       : std::string(beyond) + "?"));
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
            for (std::size_t i = 0; i < equal; ++i)
                stmt->bindValue(param++, request.from->values[i]);
            if (stage == 0) stmt->bindInt(param++, request.from->rowid);
            else stmt->bindValue(param++, request.from->values[equal]);
        }
        stmt->bindInt(param, std::int64_t{request.limit - static_cast<int>(out.size())});
        int rc;
        while ((rc = stmt->step()) == SQLITE_ROW) {
            StoredRow row;
            if (!stmt->row(0, table_, file.name(), row)) {
                stmt->reset();
                return;
            }
            out.push_back(std::move(row));
        }
        stmt->reset();
        if (sqlite::setErrorFrom(rc, store().db.get()) != error::NoError) return;
    }
}

bool Rows::fetchRow(KeyedFile& file, std::int64_t rowid, StoredRow& out) {
    std::lock_guard lock(store().mutex);
    if (!file.open_) {
        setError(error::FileNotOpen);
        return false;
    }
    auto& a = *file.attachment_;
    const TableDef& table_ = file.table_;
    auto* stmt = a.statement("SELECT rowid, " + columnList(table_) + " FROM " + a.schema + "." +
                             sqlite::quoted(table_.name) + " WHERE rowid = ?");
    if (stmt == nullptr) return false;
    stmt->bindInt(1, rowid);
    const int rc = stmt->step();
    const bool read = rc == SQLITE_ROW && stmt->row(0, table_, file.name(), out);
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

void Rows::load(KeyedFile& file, const StoredRow& row) {
    for (std::size_t i = 0; i < file.buffer_.size() && i < row.values.size(); ++i) {
        assignField(file.buffer_[i], row.values[i]);
    }
}

void KeyedFile::readAhead() {
    auto& s = store();
    std::lock_guard lock(s.mutex);
    struct stat st {};
    if (!open_ || ::fstat(attachment_->fd, &st) != 0) return;
    storage::readAhead(st.st_dev, st.st_ino);
    // SQLite maps a file at its first read that the page cache cannot answer, which may be
    // long after the open: the map is asked for now, the way SQLite's pager asks for a page
    // of it (and given back at once), so that it is there to be read in while the caller has
    // yet to read anything. Nothing is mapped while a batch writes.
    if (s.batches > 0 && attachment_->writes) return;
    sqlite3* db = s.db.get();
    sqlite3_mutex_enter(sqlite3_db_mutex(db));
    sqlite3_file* file = nullptr;
    const std::string schema(attachment_->isMain ? std::string_view("main") : table_.name);
    if (sqlite3_file_control(db, schema.c_str(), SQLITE_FCNTL_FILE_POINTER, &file) == SQLITE_OK &&
        file != nullptr && file->pMethods != nullptr && file->pMethods->iVersion >= 3) {
        void* page = nullptr;
        if (file->pMethods->xFetch(file, 0, 512, &page) == SQLITE_OK && page != nullptr) {
            file->pMethods->xUnfetch(file, 0, page);
        }
    }
    sqlite3_mutex_leave(sqlite3_db_mutex(db));
}

std::uint64_t KeyedFile::changeMark() {
    std::lock_guard lock(store().mutex);
    if (!open_) return 0;
    auto& a = *attachment_;
    std::uint64_t others = 0;
    if (auto* stmt = a.statement("PRAGMA " + a.schema + ".data_version")) {
        if (stmt->step() == SQLITE_ROW) {
            others = static_cast<std::uint64_t>(
                std::get<std::int64_t>(stmt->column(0, FieldKind::Number)));
        }
        stmt->reset();
    }
    // The generation (at least 1 while open) counts this process's changes, data_version the
    // others'; each stays far below 2^32 in a program's life.
    return (generation_ << 32) ^ (others & 0xFFFFFFFFu);
}

}  // namespace velloran
