/*
 * Builds the search index file and decides whether an existing one still fits the catalogue. A
 * build copies the rows and takes both data files' stamps in one read transaction, fills a
 * temporary file from the copy, records the stamps there, syncs it and renames it into place. A
 * check compares the index's schema with one made in memory, then the recorded stamps with the
 * files as they are now. IndexBuild's mutex guards the connection pointer and the stop flag, so
 * that another thread can interrupt a running build.
 */
#include "platform/search/index_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "platform/storage/store.h"

namespace velloran::searching {

namespace {

using sqlite::quoted;

constexpr std::int32_t IndexApplicationId = 0x564C5253;  // marks the index files
constexpr int LayoutVersion = 1;
constexpr const char* SourceTable = "BUILTFROM";
constexpr int BusyMilliseconds = 2000;

// Both the build and the expected schema come from this text, so a change here makes openIndex
// turn down index files built before it.
std::string layoutSql(const CatalogueNames& n) {
    return "CREATE TABLE main." + quoted(SourceTable) +
           " (FILE TEXT NOT NULL, COUNTER INTEGER NOT NULL, SIZE INTEGER NOT NULL, "
           "DEVICE INTEGER NOT NULL, INODE INTEGER NOT NULL, MODIFIED INTEGER NOT NULL);"
           "CREATE VIRTUAL TABLE main." +
           quoted(n.indexTable) + " USING fts5(" + quoted(n.ownerText) + " UNINDEXED, " +
           quoted(n.line) + " UNINDEXED, " + quoted(n.texts[0]) + ", " + quoted(n.texts[1]) + ", " +
           quoted(n.texts[2]) + ", tokenize = 'trigram case_sensitive 0');";
}

// The schema of a database as one text: every entry's type, name, table and SQL.
std::optional<std::string> schemaText(sqlite3* db) {
    sqlite::Statement stmt;
    if (stmt.prepare(db,
                     "SELECT type, name, tbl_name, sql FROM main.sqlite_schema ORDER BY name") !=
        SQLITE_OK) {
        return std::nullopt;
    }
    std::string text;
    int rc;
    // The two separator characters keep neighbouring values from running together, and a null SQL,
    // as automatic indexes have, gets a marker of its own. Sorting by name makes the text
    // independent of the order of creation.
    while ((rc = stmt.step()) == SQLITE_ROW) {
        for (int i = 0; i < 4; ++i) {
            const auto* value = sqlite3_column_text(stmt.get(), i);
            text += value != nullptr ? reinterpret_cast<const char*>(value) : "<null>";
            text += '\x1f';
        }
        text += '\x1e';
    }
    // A read that breaks off gives nothing rather than a partial text that would be compared as if
    // whole.
    if (rc != SQLITE_DONE) return std::nullopt;
    return text;
}

// The schema that a new index file has, made in memory once.
std::optional<std::string> expectedSchema(const CatalogueNames& names) {
    static std::mutex mutex;
    static std::string madeFor, made;
    std::lock_guard lock(mutex);
    const std::string sql = layoutSql(names);
    // The cached text is good for one layout; other names give other SQL and make it anew. A
    // failure is not cached, so the next call tries again.
    if (!made.empty() && madeFor == sql) return made;
    sqlite::Connection db;
    if (db.open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) != SQLITE_OK) {
        return std::nullopt;
    }
    // The layout is really created, because FTS5 adds tables of its own to the schema, and these
    // belong to the comparison too.
    if (db.exec(sql.c_str()) != SQLITE_OK) return std::nullopt;
    auto schema = schemaText(db.get());
    if (schema) {
        madeFor = sql;
        made = *schema;
    }
    return schema;
}

std::optional<std::int64_t> intValue(sqlite3* db, const char* sql) {
    sqlite::Statement stmt;
    if (stmt.prepare(db, sql) != SQLITE_OK || stmt.step() != SQLITE_ROW) return std::nullopt;
    return sqlite3_column_int64(stmt.get(), 0);
}

std::string messageOf(sqlite3* db, int rc) {
    // Without a connection there is no message to ask for, so the text comes from the result code.
    const char* text = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    return text != nullptr ? text : sqlite3_errstr(rc);
}

}  // namespace

std::string nameOnly(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<FileStamp> identityOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    FileStamp stamp;
    stamp.size = st.st_size;
    stamp.device = static_cast<std::int64_t>(st.st_dev);
    stamp.inode = static_cast<std::int64_t>(st.st_ino);
    // Seconds and nanoseconds become one number: 2 s and 5 ns give 2,000,000,005. Two writes
    // within the same second can thus still differ.
    stamp.modified = std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
    return stamp;
}

std::optional<FileStamp> stampOf(sqlite3* db, const char* schema, const std::string& path) {
    auto stamp = identityOf(path);
    if (!stamp) return std::nullopt;
    // The header is read through SQLite's own handle of the file: a handle of ours, closed
    // again, would drop the locks that this process's connections hold on the file.
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, schema, SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
        file == nullptr || file->pMethods == nullptr) {
        return std::nullopt;
    }
    unsigned char bytes[4];
    // SQLite keeps the file change counter in four bytes at offset 24, highest byte first: 0, 0,
    // 1, 2 make 258. A file too short for them gives a short-read error and so no stamp.
    if (file->pMethods->xRead(file, bytes, 4, 24) != SQLITE_OK) return std::nullopt;
    stamp->counter = (std::int64_t{bytes[0]} << 24) | (std::int64_t{bytes[1]} << 16) |
                     (std::int64_t{bytes[2]} << 8) | bytes[3];
    return stamp;
}

bool openCatalogue(sqlite::Connection& db, const CatalogueFiles& files, std::string& reason) {
    const int flags = SQLITE_OPEN_URI | SQLITE_OPEN_READONLY;
    // Looking at the files first lets the reason name the one that is missing, which SQLite's own
    // open error would not.
    if (!identityOf(files.rows) || !identityOf(files.owners)) {
        reason = "no catalogue: " + nameOnly(!identityOf(files.rows) ? files.rows : files.owners) +
                 " is missing";
        db.close();
        return false;
    }
    int rc = db.open(storage::uriFor(files.rows, false), flags);
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(db.get(), BusyMilliseconds);
        sqlite::Statement attach;
        rc = attach.prepare(db.get(), "ATTACH ?1 AS owners");
        if (rc == SQLITE_OK) {
            attach.bindText(1, storage::uriFor(files.owners, false));
            rc = attach.step();
            // A finished ATTACH answers SQLITE_DONE, which the test below would take for a
            // failure.
            if (rc == SQLITE_DONE) rc = SQLITE_OK;
        }
    }
    if (rc != SQLITE_OK) {
        reason = "cannot read the catalogue: " + messageOf(db.get(), rc);
        db.close();
        return false;
    }
    return true;
}

bool openIndex(sqlite::Connection& db, const std::string& path, const CatalogueNames& names,
               std::string& reason) {
    if (!identityOf(path)) {
        reason = "there is no search index";
        return false;
    }
    int rc = db.open(storage::uriFor(path, false), SQLITE_OPEN_URI | SQLITE_OPEN_READONLY);
    if (rc == SQLITE_OK) {
        const auto expected = expectedSchema(names);
        const auto schema = schemaText(db.get());
        const auto id = intValue(db.get(), "PRAGMA main.application_id");
        const auto version = intValue(db.get(), "PRAGMA main.user_version");
        // The application id and version are not part of the schema text, so they are compared
        // separately. A value that could not be read is an empty optional, which equals no number,
        // and so fails the test.
        if (expected && schema && *schema == *expected && id == IndexApplicationId &&
            version == LayoutVersion) {
            return true;
        }
        reason = "the search index file is damaged or of another layout";
    } else {
        reason = "cannot read the search index: " + messageOf(db.get(), rc);
    }
    db.close();
    return false;
}

bool builtFromNow(sqlite3* index, sqlite3* catalogue, const CatalogueFiles& files,
                  std::string& reason) {
    // The stamps are taken through the catalogue's connection, so it must have the owners attached
    // under the name "owners", as openCatalogue leaves it.
    const auto rows = stampOf(catalogue, "main", files.rows);
    const auto owners = stampOf(catalogue, "owners", files.owners);
    sqlite::Statement stmt;
    const std::string sql = "SELECT FILE, COUNTER, SIZE, DEVICE, INODE, MODIFIED FROM main." +
                            quoted(SourceTable) + " ORDER BY FILE";
    if (stmt.prepare(index, sql) != SQLITE_OK) {
        reason = "the search index file is damaged";
        return false;
    }
    int found = 0;
    // A data file without a stamp counts as changed, since nothing shows that it is the one the
    // index was built from.
    bool same = rows && owners;
    int rc;
    while ((rc = stmt.step()) == SQLITE_ROW) {
        ++found;
        // The types are looked at before the values are read, because sqlite3_column_int64 would
        // turn a text or a null into a number without an error.
        bool integers = true;
        for (int i = 1; i < 6; ++i)
            integers &= sqlite3_column_type(stmt.get(), i) == SQLITE_INTEGER;
        const auto* fileText = sqlite3_column_text(stmt.get(), 0);
        const std::string file = fileText != nullptr ? reinterpret_cast<const char*>(fileText) : "";
        FileStamp stored;
        stored.counter = sqlite3_column_int64(stmt.get(), 1);
        stored.size = sqlite3_column_int64(stmt.get(), 2);
        stored.device = sqlite3_column_int64(stmt.get(), 3);
        stored.inode = sqlite3_column_int64(stmt.get(), 4);
        stored.modified = sqlite3_column_int64(stmt.get(), 5);
        const auto& now = file == "owners" ? owners : rows;
        // Testing `now` before *now matters, as either stamp may be empty. One row that differs
        // settles the answer, but the loop runs on so that a read error further down is still
        // found.
        same = same && integers && (file == "owners" || file == "rows") && now && stored == *now;
    }
    if (rc != SQLITE_DONE) {
        reason = "the search index file is damaged";
        return false;
    }
    // The count is needed because an empty table compares nothing and would leave `same` true.
    if (!same || found != 2) {
        reason = "the search index is older than the catalogue";
        return false;
    }
    return true;
}

bool indexCurrent(const CatalogueFiles& files, const CatalogueNames& names, std::string& reason) {
    sqlite::Connection index, catalogue;
    // The order counts: each step needs what the one before it opened, and stopping at the first
    // failure leaves that failure's reason for the caller.
    return openIndex(index, files.index, names, reason) &&
           openCatalogue(catalogue, files, reason) &&
           builtFromNow(index.get(), catalogue.get(), files, reason);
}

bool IndexBuild::attach(sqlite3* db) {
    std::lock_guard lock(mutex_);
    // A stop that came before there was a connection had nothing to interrupt; the flag keeps such
    // a build from starting.
    if (stopped_) return false;
    db_ = db;
    return true;
}

void IndexBuild::detach() {
    std::lock_guard lock(mutex_);
    db_ = nullptr;
}

void IndexBuild::stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    // sqlite3_interrupt may be called from another thread, but not on a connection being closed.
    // Holding the lock here makes detach() wait, and run() detaches before it closes.
    if (db_ != nullptr) sqlite3_interrupt(db_);
}

bool IndexBuild::stopped() {
    std::lock_guard lock(mutex_);
    return stopped_;
}

namespace {

// Removes the temporary files of builds whose process has ended (a crash, a kill): each is
// named after the index, the builder's process number and a count.
void removeLeftBuilds(const std::string& index) {
    const auto slash = index.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : index.substr(0, slash);
    const std::string prefix = nameOnly(index) + ".";
    DIR* listing = ::opendir(directory.c_str());
    if (listing == nullptr) return;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (!name.starts_with(prefix) || !name.ends_with(".tmp")) continue;
        const std::string rest = name.substr(prefix.size());
        const auto dash = rest.find('-');
        // For an index named "idx", the file "idx.412-0.tmp" leaves "412-0.tmp"; the dash is at 3
        // and the process number is 412. A dash at 0 would leave no number to read.
        if (dash == 0 || dash == std::string::npos) continue;
        bool digits = true;
        for (std::size_t i = 0; i < dash; ++i) digits &= rest[i] >= '0' && rest[i] <= '9';
        // Nine digits at most keep the number within a 32-bit pid_t: 999,999,999 is below
        // 2,147,483,647.
        if (!digits || dash > 9) continue;
        const auto pid = static_cast<pid_t>(std::stol(rest.substr(0, dash)));
        // Signal 0 sends nothing and just asks whether the process exists. ESRCH says it does not;
        // a refusal for lack of permission means it is alive, so its file stays.
        if (pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH) {
            std::remove((directory + "/" + name).c_str());
        }
    }
    ::closedir(listing);
}

}  // namespace

bool IndexBuild::run(const CatalogueFiles& files, const CatalogueNames& names,
                     std::string& reason) {
    removeLeftBuilds(files.index);
    // The count gives builds running at once in this process different file names.
    static std::atomic<unsigned> builds{0};
    const std::string temporary = files.index + "." + std::to_string(::getpid()) + "-" +
                                  std::to_string(builds.fetch_add(1)) + ".tmp";
    // removeLeftBuilds passes over this process's own number, so a file left by an earlier process
    // that had the same number is removed here.
    std::remove(temporary.c_str());
    bool built = false;
    {
        sqlite::Connection db;
        int rc = db.open(storage::uriFor(temporary, true) + "c",
                         SQLITE_OPEN_URI | SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        if (!attach(db.get())) {
            reason = "the build of the search index was stopped";
            detach();
            db.close();
            std::remove(temporary.c_str());
            return false;
        }
        // Keeps the first failure: once rc is set, later results change neither it nor the reason.
        // The call given as `result` has already run by then, even after a failure. SQLITE_DONE
        // and SQLITE_ROW count as success.
        auto step = [&](const char* what, int result) {
            if (rc == SQLITE_OK && result != SQLITE_OK && result != SQLITE_DONE &&
                result != SQLITE_ROW) {
                rc = result;
                reason = std::string(what) + ": " + messageOf(db.get(), result);
                // The low byte is the primary code, so extended forms of the interrupt code are
                // recognised too.
                if ((result & 0xFF) == SQLITE_INTERRUPT) {
                    reason = "the build of the search index was stopped";
                }
            }
            return rc == SQLITE_OK;
        };
        if (rc != SQLITE_OK) {
            reason = "cannot create the search index: " + messageOf(db.get(), rc);
        } else {
            sqlite3_busy_timeout(db.get(), BusyMilliseconds);
            // The index is derived: a crash leaves the temporary file, never a half index in
            // place, so nothing of it needs a journal.
            const std::string setup =
                "PRAGMA main.journal_mode = OFF; PRAGMA main.synchronous = OFF;"
                "PRAGMA main.application_id = " +
                std::to_string(IndexApplicationId) +
                "; PRAGMA main.user_version = " + std::to_string(LayoutVersion) + ";" +
                layoutSql(names);
            step("cannot create the search index", db.exec(setup.c_str()));
            const std::pair<const char*, const std::string*> attachments[] = {
                {"ATTACH ?1 AS rows", &files.rows}, {"ATTACH ?1 AS owners", &files.owners}};
            for (const auto& [sql, path] : attachments) {
                if (rc != SQLITE_OK) break;
                if (!identityOf(*path)) {
                    rc = SQLITE_CANTOPEN;
                    reason = "no catalogue: " + nameOnly(*path) + " is missing";
                    break;
                }
                sqlite::Statement stmt;
                if (step("cannot read the catalogue", stmt.prepare(db.get(), sql))) {
                    stmt.bindText(1, storage::uriFor(*path, false));
                    step("cannot read the catalogue", stmt.step());
                }
            }
            // One read transaction: the rows copied and the stamps recorded are those of one
            // committed catalogue. It copies the rows as they are, which is quick, and ends
            // before the index is made of them, which is slow: meanwhile the catalogue is free
            // for another program's import, whose commit would otherwise wait for the build.
            step("cannot read the catalogue",
                 db.exec("BEGIN; SELECT count(*) FROM rows.sqlite_schema;"
                         "SELECT count(*) FROM owners.sqlite_schema"));
            // A plain BEGIN locks nothing until the first read. The two counts make that read in
            // both files, so no commit can fall between taking these stamps and copying the rows.
            const auto rowsStamp =
                rc == SQLITE_OK ? stampOf(db.get(), "rows", files.rows) : std::nullopt;
            const auto ownersStamp =
                rc == SQLITE_OK ? stampOf(db.get(), "owners", files.owners) : std::nullopt;
            if (rc == SQLITE_OK && (!rowsStamp || !ownersStamp)) {
                rc = SQLITE_IOERR;
                reason = "cannot read the catalogue's files";
            }
            const std::string columns = quoted(names.ownerText) + ", " + quoted(names.line) + ", " +
                                        quoted(names.texts[0]) + ", " + quoted(names.texts[1]) +
                                        ", " + quoted(names.texts[2]);
            // `place` keeps the catalogue's rowid, which becomes the rowid in the index, so a hit
            // leads back to its row. CROSS JOIN makes SQLite go through the rows table first and
            // look up the owner for each row, in rowid order. A row without a matching owner is
            // left out.
            const std::string copy =
                "CREATE TEMP TABLE copied AS SELECT p.rowid AS place, o." +
                quoted(names.ownerText) + " AS " + quoted(names.ownerText) + ", p." +
                quoted(names.line) + " AS " + quoted(names.line) + ", p." + quoted(names.texts[0]) +
                " AS " + quoted(names.texts[0]) + ", p." + quoted(names.texts[1]) + " AS " +
                quoted(names.texts[1]) + ", p." + quoted(names.texts[2]) + " AS " +
                quoted(names.texts[2]) + " FROM rows." + quoted(names.rowsTable) +
                " AS p CROSS JOIN owners." + quoted(names.ownersTable) + " AS o ON o." +
                quoted(names.ownerId) + " = p." + quoted(names.ownerRef) + " ORDER BY p.rowid";
            step("cannot read the catalogue", db.exec(copy.c_str()));
            step("cannot read the catalogue", db.exec("COMMIT"));
            // A failed or interrupted copy may leave the transaction open, and DETACH is refused
            // inside one. When none is open, the ROLLBACK fails harmlessly, as its result is not
            // looked at.
            if (rc != SQLITE_OK) db.exec("ROLLBACK");
            db.exec("DETACH rows; DETACH owners");
            // Called after the detach, when this build no longer holds the catalogue, and just
            // when the copy succeeded.
            if (rc == SQLITE_OK && released_) released_();
            step("cannot build the search index", db.exec("BEGIN"));
            // From here the build reads its temporary copy alone, so the catalogue may change
            // meanwhile; the stamps recorded below would then differ from the files, and
            // builtFromNow reports the index as older.
            const std::string fill = "INSERT INTO main." + quoted(names.indexTable) + " (rowid, " +
                                     columns + ") SELECT place, " + columns +
                                     " FROM temp.copied ORDER BY place";
            step("cannot build the search index", db.exec(fill.c_str()));
            const std::string record =
                "INSERT INTO main." + quoted(SourceTable) + " VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
            const std::pair<const char*, const std::optional<FileStamp>*> stamps[] = {
                {"rows", &rowsStamp}, {"owners", &ownersStamp}};
            for (const auto& [file, stamp] : stamps) {
                if (rc != SQLITE_OK) break;
                sqlite::Statement stmt;
                if (step("cannot build the search index", stmt.prepare(db.get(), record))) {
                    // Both optionals hold a value here: a missing stamp set rc to SQLITE_IOERR
                    // above, and the loop leaves on that.
                    const FileStamp& s = **stamp;
                    stmt.bindText(1, file);
                    stmt.bindInt(2, s.counter);
                    stmt.bindInt(3, s.size);
                    stmt.bindInt(4, s.device);
                    stmt.bindInt(5, s.inode);
                    stmt.bindInt(6, s.modified);
                    step("cannot build the search index", stmt.step());
                }
            }
            step("cannot build the search index", db.exec("COMMIT"));
            if (rc != SQLITE_OK) db.exec("ROLLBACK");
        }
        // Must come before the close, so that stop() cannot reach a closed connection.
        detach();
        const int closed = db.close();
        // An error at closing fails the build too, unless an earlier error already gave the
        // reason.
        if (rc == SQLITE_OK && closed != SQLITE_OK) {
            rc = closed;
            reason = "cannot close the search index: " + std::string(sqlite3_errstr(closed));
        }
        built = rc == SQLITE_OK;
    }
    if (built) {
        // On disk before it is put in place, so that a crash cannot leave a damaged index.
        const int fd = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
        built = fd >= 0 && ::fsync(fd) == 0;
        if (fd >= 0) ::close(fd);
        if (!built) reason = "cannot write the search index to disk";
    }
    // During the sync no statement runs that an interrupt could end, so the flag is asked once
    // more. A stop that comes after this test no longer holds the index back.
    if (built && stopped()) {
        built = false;
        reason = "the build of the search index was stopped";
    }
    // The temporary file lies in the index's own directory, so the rename replaces the old index
    // in one step. Connections that have the old file open go on reading it.
    if (built && std::rename(temporary.c_str(), files.index.c_str()) != 0) {
        built = false;
        reason = "cannot put the search index in place";
    }
    if (!built) std::remove(temporary.c_str());
    return built;
}

}  // namespace velloran::searching
