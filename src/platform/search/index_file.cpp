#include "platform/search/index_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <tuple>
#include <vector>

#include "platform/search/case_fold.h"
#include "platform/storage/sqlite_handle.h"

namespace velloran::searching {

namespace {

using sqlite::quoted;

constexpr std::int32_t IndexApplicationId = 0x564C5253;  // marks the index files
constexpr int LayoutVersion = 3;
constexpr const char* SourceTable = "BUILTFROM";
constexpr int BusyMilliseconds = 2000;
// The byte a build locks on its file for as long as it runs: one open-file-description lock,
// far beyond any data and apart from the bytes SQLite locks (at 1 GiB) and from the data
// files' sharing marks. Its holder is a live build wherever it runs, on this machine or another
// that shares the directory; a build file nobody holds it on is left over.
constexpr off_t BuildMark = 0x6000000010LL;

std::string layoutSql(const CatalogueNames& n) {
    return "CREATE TABLE main." + quoted(SourceTable) +
           " (FILE TEXT NOT NULL, COUNTER INTEGER NOT NULL, SIZE INTEGER NOT NULL, "
           "DEVICE INTEGER NOT NULL, INODE INTEGER NOT NULL, MODIFIED INTEGER NOT NULL, "
           "ROWS INTEGER NOT NULL);"
           "CREATE VIRTUAL TABLE main." +
           quoted(n.indexTable) + " USING fts5(" + quoted(n.ownerText) + " UNINDEXED, " +
           quoted(n.line) + " UNINDEXED, " + quoted(n.texts[0]) + ", " + quoted(n.texts[1]) + ", " +
           quoted(n.texts[2]) + ", tokenize = '" + FoldedTrigrams + "');";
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
    if (!made.empty() && madeFor == sql) return made;
    sqlite::Connection db;
    if (db.open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) != SQLITE_OK ||
        registerFolding(db.get()) != SQLITE_OK) {
        return std::nullopt;
    }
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

bool headerOf(sqlite3* db, const char* schema, Header& out) {
    // The header is read through SQLite's own handle of the file: a handle of ours, closed
    // again, would drop the locks that this process's connections hold on the file.
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, schema, SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
        file == nullptr || file->pMethods == nullptr) {
        return false;
    }
    unsigned char bytes[100];
    if (file->pMethods->xRead(file, bytes, sizeof bytes, 0) != SQLITE_OK) return false;
    out.counter = (std::int64_t{bytes[24]} << 24) | (std::int64_t{bytes[25]} << 16) |
                  (std::int64_t{bytes[26]} << 8) | bytes[27];
    out.rollbackJournal = bytes[18] == 1 && bytes[19] == 1;
    return true;
}

std::optional<FileStamp> stampOf(sqlite3* db, const char* schema, const std::string& path) {
    auto stamp = identityOf(path);
    Header header;
    if (!stamp || !headerOf(db, schema, header)) return std::nullopt;
    stamp->counter = header.counter;
    return stamp;
}

bool openCatalogue(sqlite::Connection& db, const CatalogueFiles& files, std::string& reason) {
    const int flags = SQLITE_OPEN_URI | SQLITE_OPEN_READONLY;
    if (!identityOf(files.rows) || !identityOf(files.owners)) {
        reason = "no catalogue: " + nameOnly(!identityOf(files.rows) ? files.rows : files.owners) +
                 " is missing";
        db.close();
        return false;
    }
    int rc = db.open(sqlite::uriFor(files.rows, false), flags);
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(db.get(), BusyMilliseconds);
        sqlite::Statement attach;
        rc = attach.prepare(db.get(), "ATTACH ?1 AS owners");
        if (rc == SQLITE_OK) {
            attach.bindText(1, sqlite::uriFor(files.owners, false));
            rc = attach.step();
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
    int rc = db.open(sqlite::uriFor(path, false), SQLITE_OPEN_URI | SQLITE_OPEN_READONLY);
    if (rc == SQLITE_OK) {
        const auto expected = expectedSchema(names);
        const auto schema = schemaText(db.get());
        const auto id = intValue(db.get(), "PRAGMA main.application_id");
        const auto version = intValue(db.get(), "PRAGMA main.user_version");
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

std::optional<std::int64_t> indexedRows(sqlite3* index, const CatalogueNames& names) {
    // FTS5 keeps the number of rows it holds at the head of its averages record (rowid 1 of
    // its data table), as a varint; an index that was never given a row has no such record.
    sqlite::Statement stmt;
    const std::string sql =
        "SELECT block FROM main." + quoted(names.indexTable + "_data") + " WHERE id = 1";
    if (stmt.prepare(index, sql) != SQLITE_OK) return std::nullopt;
    const int rc = stmt.step();
    if (rc == SQLITE_DONE) return 0;
    if (rc != SQLITE_ROW || sqlite3_column_type(stmt.get(), 0) != SQLITE_BLOB) return std::nullopt;
    const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(stmt.get(), 0));
    const int size = sqlite3_column_bytes(stmt.get(), 0);
    std::uint64_t value = 0;
    for (int i = 0; i < size && i < 9; ++i) {
        if (i == 8) return static_cast<std::int64_t>((value << 8) | bytes[i]);
        value = (value << 7) | (bytes[i] & 0x7F);
        if ((bytes[i] & 0x80) == 0) return static_cast<std::int64_t>(value);
    }
    return std::nullopt;
}

bool builtFromNow(sqlite3* index, sqlite3* catalogue, const CatalogueFiles& files,
                  const CatalogueNames& names, std::string& reason) {
    const auto rows = stampOf(catalogue, "main", files.rows);
    const auto owners = stampOf(catalogue, "owners", files.owners);
    Header own;
    const bool ownRead = headerOf(index, "main", own);
    const auto held = indexedRows(index, names);
    sqlite::Statement stmt;
    const std::string sql = "SELECT FILE, COUNTER, SIZE, DEVICE, INODE, MODIFIED, ROWS FROM main." +
                            quoted(SourceTable) + " ORDER BY FILE";
    if (stmt.prepare(index, sql) != SQLITE_OK) {
        reason = "the search index file is damaged";
        return false;
    }
    int found = 0;
    bool same = rows && owners;
    bool whole = ownRead && own.rollbackJournal && held;
    int rc;
    while ((rc = stmt.step()) == SQLITE_ROW) {
        ++found;
        bool integers = true;
        for (int i = 1; i < 7; ++i)
            integers &= sqlite3_column_type(stmt.get(), i) == SQLITE_INTEGER;
        const auto* fileText = sqlite3_column_text(stmt.get(), 0);
        const std::string file = fileText != nullptr ? reinterpret_cast<const char*>(fileText) : "";
        FileStamp stored;
        stored.counter = sqlite3_column_int64(stmt.get(), 1);
        stored.size = sqlite3_column_int64(stmt.get(), 2);
        stored.device = sqlite3_column_int64(stmt.get(), 3);
        stored.inode = sqlite3_column_int64(stmt.get(), 4);
        stored.modified = sqlite3_column_int64(stmt.get(), 5);
        const std::int64_t storedRows = sqlite3_column_int64(stmt.get(), 6);
        if (file == "index") {
            // Any write to the index since its build raises its change counter, and a row
            // taken out of (or put into) its full-text table changes the number it holds.
            whole = whole && integers && stored.counter == own.counter && held == storedRows;
            continue;
        }
        const auto& now = file == "owners" ? owners : rows;
        same = same && integers && (file == "owners" || file == "rows") && now && stored == *now;
    }
    if (rc != SQLITE_DONE) {
        reason = "the search index file is damaged";
        return false;
    }
    if (found != 3 || !whole) {
        reason = "the search index was changed since it was built";
        return false;
    }
    if (!same) {
        reason = "the search index is older than the catalogue";
        return false;
    }
    return true;
}

bool indexCurrent(const CatalogueFiles& files, const CatalogueNames& names, std::string& reason) {
    sqlite::Connection index, catalogue;
    return openIndex(index, files.index, names, reason) &&
           openCatalogue(catalogue, files, reason) &&
           builtFromNow(index.get(), catalogue.get(), files, names, reason);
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

bool markBuilding(int fd) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = BuildMark;
    fl.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

namespace {

bool sameInode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `name` is a build file of the index named `prefix` (its name and a dot), as builds
// name them: the builder's process number, a dash, a count and ".tmp".
bool isBuildName(const std::string& name, const std::string& prefix) {
    if (!name.starts_with(prefix) || !name.ends_with(".tmp")) return false;
    const std::string rest = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    const auto dash = rest.find('-');
    if (dash == 0 || dash == std::string::npos || dash + 1 == rest.size()) return false;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (i != dash && (rest[i] < '0' || rest[i] > '9')) return false;
    }
    return true;
}

// Removes the build files (and their journals) that no build holds the mark on any more: left
// by a crash, a kill or a power cut, on this machine or another that shares the directory.
void removeLeftBuilds(const std::string& index) {
    const auto slash = index.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : index.substr(0, slash);
    const std::string prefix = nameOnly(index) + ".";
    DIR* listing = ::opendir(directory.c_str());
    if (listing == nullptr) return;
    std::vector<std::string> builds, journals;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (isBuildName(name, prefix)) builds.push_back(name);
        if (name.ends_with("-journal") && isBuildName(name.substr(0, name.size() - 8), prefix)) {
            journals.push_back(name);
        }
    }
    ::closedir(listing);
    for (const auto& name : builds) {
        const std::string path = directory + "/" + name;
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat opened {
        }, named{};
        // The mark held from here on keeps a new build from taking the name until both files
        // are gone: the journal goes first, while the build file still holds its name.
        if (markBuilding(fd) && ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
            ::lstat(path.c_str(), &named) == 0 && sameInode(opened, named)) {
            ::unlink((path + "-journal").c_str());
            ::unlink(path.c_str());
        }
        ::close(fd);
    }
    // A journal whose build file is gone belongs to no build.
    for (const auto& name : journals) {
        const std::string path = directory + "/" + name;
        struct stat st {};
        if (::lstat(path.substr(0, path.size() - 8).c_str(), &st) != 0 && errno == ENOENT) {
            ::unlink(path.c_str());
        }
    }
}

// Creates a new build file beside the index, marked as being built; its descriptor, or -1
// with `reason` set. A name is taken only by creating the file, so builds on machines sharing
// the directory never share one; a file that a cleaner took for a left-over between its
// creation and its mark is given up for the next name.
int createBuildFile(const std::string& index, std::string& path, std::string& reason) {
    static std::atomic<unsigned> builds{0};
    for (int attempt = 0; attempt < 1000; ++attempt) {
        path = index + "." + std::to_string(::getpid()) + "-" +
               std::to_string(builds.fetch_add(1)) + ".tmp";
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            reason = "cannot create the search index: " + std::string(std::strerror(errno));
            return -1;
        }
        struct stat opened {
        }, named{};
        if (markBuilding(fd) && ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 &&
            sameInode(opened, named)) {
            return fd;
        }
        ::close(fd);
    }
    reason = "cannot create the search index: no free name for its build file";
    return -1;
}

// Removes a build file and its journal while its mark is still held.
void removeBuildFile(const std::string& path) {
    ::unlink((path + "-journal").c_str());
    ::unlink(path.c_str());
}

}  // namespace

bool IndexBuild::run(const CatalogueFiles& files, const CatalogueNames& names,
                     std::string& reason) {
    removeLeftBuilds(files.index);
    std::string temporary;
    const int mark = createBuildFile(files.index, temporary, reason);
    if (mark < 0) return false;
    bool built = false;
    {
        sqlite::Connection db;
        int rc = db.open(sqlite::uriFor(temporary, true) + "c",
                         SQLITE_OPEN_URI | SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        if (!attach(db.get())) {
            reason = "the build of the search index was stopped";
            detach();
            db.close();
            removeBuildFile(temporary);
            ::close(mark);
            return false;
        }
        // A stop between two statements interrupts none of them: it is noticed here.
        auto step = [&](const char* what, int result) {
            if (rc == SQLITE_OK && stopped()) result = SQLITE_INTERRUPT;
            if (rc == SQLITE_OK && result != SQLITE_OK && result != SQLITE_DONE &&
                result != SQLITE_ROW) {
                rc = result;
                reason = std::string(what) + ": " + messageOf(db.get(), result);
                if ((result & 0xFF) == SQLITE_INTERRUPT) {
                    reason = "the build of the search index was stopped";
                }
            }
            return rc == SQLITE_OK;
        };
        // A statement run only while the build has not failed.
        auto run = [&](const char* what, const std::string& sql) {
            return rc == SQLITE_OK && step(what, db.exec(sql.c_str()));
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
            step("cannot create the search index", registerFolding(db.get()));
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
                    stmt.bindText(1, sqlite::uriFor(*path, false));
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
            // Each row is copied with the first of its values that is not of its column's
            // storage class (1 to 5 in the order of `columns`; 0 for none): such a record is
            // damage, and the build fails naming it rather than index it.
            const std::string owner = "o." + quoted(names.ownerText),
                              line = "p." + quoted(names.line);
            std::string flaw = "CASE WHEN typeof(" + owner + ") <> 'text' THEN 1 WHEN typeof(" +
                               line + ") <> 'integer' THEN 2";
            for (int i = 0; i < 3; ++i) {
                flaw += " WHEN typeof(p." + quoted(names.texts[static_cast<std::size_t>(i)]) +
                        ") <> 'text' THEN " + std::to_string(3 + i);
            }
            flaw += " ELSE 0 END";
            const std::string copy =
                "CREATE TEMP TABLE copied AS SELECT p.rowid AS place, o.rowid AS ownerPlace, " +
                owner + " AS " + quoted(names.ownerText) + ", " + line + " AS " +
                quoted(names.line) + ", p." + quoted(names.texts[0]) + " AS " +
                quoted(names.texts[0]) + ", p." + quoted(names.texts[1]) + " AS " +
                quoted(names.texts[1]) + ", p." + quoted(names.texts[2]) + " AS " +
                quoted(names.texts[2]) + ", " + flaw + " AS flaw FROM rows." +
                quoted(names.rowsTable) + " AS p CROSS JOIN owners." + quoted(names.ownersTable) +
                " AS o ON o." + quoted(names.ownerId) + " = p." + quoted(names.ownerRef) +
                " ORDER BY p.rowid";
            run("cannot read the catalogue", copy);
            // The rows of the data files as this snapshot holds them: recorded beside their
            // stamps, for the checks of an index kept up to date row by row.
            std::int64_t rowsCount = 0, ownersCount = 0, indexedCount = 0;
            const std::pair<std::string, std::int64_t*> counts[] = {
                {"SELECT count(*) FROM rows." + quoted(names.rowsTable), &rowsCount},
                {"SELECT count(*) FROM owners." + quoted(names.ownersTable), &ownersCount}};
            for (const auto& [sql, count] : counts) {
                if (rc != SQLITE_OK) break;
                const auto value = intValue(db.get(), sql.c_str());
                if (!value) step("cannot read the catalogue", sqlite3_errcode(db.get()));
                *count = value.value_or(0);
            }
            step("cannot read the catalogue", db.exec("COMMIT"));
            if (rc != SQLITE_OK) db.exec("ROLLBACK");
            db.exec("DETACH rows; DETACH owners");
            if (rc == SQLITE_OK) {
                const std::array<const std::string*, 5> names5 = {&names.ownerText, &names.line,
                                                                  &names.texts[0], &names.texts[1],
                                                                  &names.texts[2]};
                sqlite::Statement damaged;
                const std::string find =
                    "SELECT place, ownerPlace, flaw, CASE flaw WHEN 1 THEN " +
                    quoted(names.ownerText) + " WHEN 2 THEN " + quoted(names.line) +
                    " WHEN 3 THEN " + quoted(names.texts[0]) + " WHEN 4 THEN " +
                    quoted(names.texts[1]) + " ELSE " + quoted(names.texts[2]) +
                    " END FROM temp.copied WHERE flaw <> 0 ORDER BY place LIMIT 1";
                if (step("cannot build the search index", damaged.prepare(db.get(), find))) {
                    const int found = damaged.step();
                    if (found == SQLITE_ROW) {
                        const auto column = sqlite3_column_int(damaged.get(), 2);
                        const bool inOwner = column == 1;
                        rc = SQLITE_CORRUPT;
                        reason = sqlite::foreignValueText(
                            nameOnly(inOwner ? files.owners : files.rows),
                            sqlite3_column_int64(damaged.get(), inOwner ? 1 : 0),
                            sqlite3_column_type(damaged.get(), 3),
                            *names5[static_cast<std::size_t>(std::clamp(column, 1, 5) - 1)],
                            column == 2);
                    } else {
                        step("cannot build the search index", found);
                    }
                }
            }
            if (rc == SQLITE_OK) {
                const auto value = intValue(db.get(), "SELECT count(*) FROM temp.copied");
                if (!value) step("cannot build the search index", sqlite3_errcode(db.get()));
                indexedCount = value.value_or(0);
            }
            if (rc == SQLITE_OK && released_) released_();
            // The last transaction raises the index's change counter by one: the value it
            // records for the index itself is the one the file has once it is committed.
            Header before;
            if (rc == SQLITE_OK && !headerOf(db.get(), "main", before)) {
                rc = SQLITE_IOERR;
                reason = "cannot read the search index's header";
            }
            run("cannot build the search index", "BEGIN");
            const std::string fill = "INSERT INTO main." + quoted(names.indexTable) + " (rowid, " +
                                     columns + ") SELECT place, " + columns +
                                     " FROM temp.copied ORDER BY place";
            run("cannot build the search index", fill);
            const std::string record =
                "INSERT INTO main." + quoted(SourceTable) + " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
            const FileStamp own{before.counter + 1, 0, 0, 0, 0};
            const std::optional<FileStamp> ownStamp = own;
            const std::tuple<const char*, const std::optional<FileStamp>*, std::int64_t> stamps[] =
                {{"rows", &rowsStamp, rowsCount},
                 {"owners", &ownersStamp, ownersCount},
                 {"index", &ownStamp, indexedCount}};
            for (const auto& [file, stamp, count] : stamps) {
                if (rc != SQLITE_OK) break;
                sqlite::Statement stmt;
                if (step("cannot build the search index", stmt.prepare(db.get(), record))) {
                    const FileStamp& s = **stamp;
                    stmt.bindText(1, file);
                    stmt.bindInt(2, s.counter);
                    stmt.bindInt(3, s.size);
                    stmt.bindInt(4, s.device);
                    stmt.bindInt(5, s.inode);
                    stmt.bindInt(6, s.modified);
                    stmt.bindInt(7, count);
                    step("cannot build the search index", stmt.step());
                }
            }
            run("cannot build the search index", "COMMIT");
            if (rc != SQLITE_OK) db.exec("ROLLBACK");
        }
        detach();
        const int closed = db.close();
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
    if (built && stopped()) {
        built = false;
        reason = "the build of the search index was stopped";
    }
    if (built && std::rename(temporary.c_str(), files.index.c_str()) != 0) {
        built = false;
        reason = "cannot put the search index in place";
    }
    if (!built) removeBuildFile(temporary);
    ::close(mark);
    return built;
}

}  // namespace velloran::searching
