// The search index file's own checks, for the search sources only: file stamps, and the
// read-only connections to the data files and to an index file.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/search/search_index.h"
#include "platform/storage/sqlite_handle.h"

namespace velloran::searching {

// A file as it is now: its identity, size, time of change and header change counter.
struct FileStamp {
    std::int64_t counter = 0, size = 0, device = 0, inode = 0, modified = 0;
    bool operator==(const FileStamp&) const = default;
};

// What the header of a database file says of its changes: the change counter, which every
// write transaction raises by one outside write-ahead-log mode, and whether it is in that mode.
struct Header {
    std::int64_t counter = 0;
    bool rollbackJournal = false;  // not in write-ahead-log mode
};

// The header of the file attached as `schema` to `db`, read through the connection's own handle
// of the file. False when it cannot be read.
bool headerOf(sqlite3* db, const char* schema, Header& out);
// The stamp of the file attached as `schema` to `db`, which lies at `path`; the counter is read
// through the connection's own handle of the file. nullopt when there is none.
std::optional<FileStamp> stampOf(sqlite3* db, const char* schema, const std::string& path);
// The identity of a file, counter left 0; nullopt when there is none.
std::optional<FileStamp> identityOf(const std::string& path);
// The file's name without its directory.
std::string nameOnly(const std::string& path);

// Opens the catalogue's two data files for reading: the rows as "main", the owners attached as
// "owners". False, with `reason` set, when either cannot be opened.
bool openCatalogue(sqlite::Connection& db, const CatalogueFiles& files, std::string& reason);

// Opens an index file for reading and checks that it holds exactly the index's layout. False,
// with `reason` set, when it is missing or is no index.
bool openIndex(sqlite::Connection& db, const std::string& path, const CatalogueNames& names,
               std::string& reason);
// Whether the index open in `index` was built from the data files that `catalogue` has open,
// as they are now, and is still as its build left it: the data files' stamps, the index's own
// change counter and the number of rows its full-text table holds, each as recorded. Cheap: no
// table is counted or read whole.
bool builtFromNow(sqlite3* index, sqlite3* catalogue, const CatalogueFiles& files,
                  const CatalogueNames& names, std::string& reason);
// The number of rows the full-text table of the index open in `index` holds, by its own count.
std::optional<std::int64_t> indexedRows(sqlite3* index, const CatalogueNames& names);
// Marks the build file open as `fd` as being built, for as long as the descriptor stays open.
// False when another build or a cleaner holds the mark.
bool markBuilding(int fd);
}  // namespace velloran::searching
