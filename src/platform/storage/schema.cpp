#include "platform/storage/schema.h"

#include <algorithm>
#include <map>
#include <vector>

namespace velloran::storage {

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

int eachRow(sqlite3* db, const std::string& sql, const std::function<void(sqlite::Statement&)>& row,
            const std::string* text) {
    sqlite::Statement stmt;
    int rc = stmt.prepare(db, sql);
    if (rc != SQLITE_OK) return rc;
    if (text != nullptr) stmt.bindText(1, *text);
    while ((rc = stmt.step()) == SQLITE_ROW) row(stmt);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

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
    std::map<std::string, std::string, std::less<>> indexes;
    bool tableSeen = false, foreign = false;
    int rc = eachRow(
        db, "SELECT type, name, sql FROM " + a.schema + ".sqlite_schema",
        [&](sqlite::Statement& row) {
            const auto type = std::get<std::string>(row.column(0, FieldKind::Text));
            auto name = std::get<std::string>(row.column(1, FieldKind::Text));
            const auto sql = std::get<std::string>(row.column(2, FieldKind::Text));
            const bool isKey = std::any_of(table.keys.begin(), table.keys.end(),
                                           [&name](const KeyDef& key) { return key.name == name; });
            if (type == "table" && sameName(name, table.name) && sql == createTableSql(table, "")) {
                tableSeen = true;
            } else if (type == "index" && isKey) {
                indexes[std::move(name)] = sql;
            } else {
                foreign = true;
            }
        });
    if (rc != SQLITE_OK) {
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
    // The stamp: when another program wrote the file last, check the keys against the table.
    std::uint32_t counter = 0;
    const auto stamp = queryValue(db, "PRAGMA " + a.schema + ".user_version", FieldKind::Number);
    if (!stamp) return false;
    if (readChangeCounter(a.fd, counter) &&
        static_cast<std::uint32_t>(std::get<std::int64_t>(*stamp)) == counter) {
        setError(error::NoError);
        return true;
    }
    std::string firstProblem;
    bool keysOnly = true;
    rc = eachRow(db, "PRAGMA " + a.schema + ".integrity_check(" + sqlite::quoted(table.name) + ")",
                 [&](sqlite::Statement& row) {
                     const auto line = std::get<std::string>(row.column(0, FieldKind::Text));
                     if (line == "ok") return;
                     if (firstProblem.empty()) firstProblem = line;
                     // Problems of an index alone are mended by rebuilding the keys.
                     if (line.find("index") == std::string::npos) keysOnly = false;
                 });
    if (rc != SQLITE_OK) {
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
// while no other program has the file open.
bool useRollbackJournal(sqlite3* db, const KeyedFile::Attachment& a) {
    const auto mode =
        queryValue(db, "PRAGMA " + a.schema + ".journal_mode = DELETE", FieldKind::Text);
    if (mode && sameName(std::get<std::string>(*mode), "delete")) return true;
    if (!mode && lastError() != error::FileLocked) return false;
    setDriverError(a.path + (mode ? " keeps its journal as " + std::get<std::string>(*mode)
                                  : std::string(" is in WAL mode, held by another program")),
                   std::to_string(SQLITE_BUSY));
    return false;
}

int rebuildKeysOf(sqlite3* db, const TableDef& table, int fd) {
    int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    // Drop every index of the table (its keys and any other), then build the keys anew.
    const std::string name(table.name);
    std::vector<std::string> drops;
    if (rc == SQLITE_OK) {
        rc = eachRow(
            db,
            "SELECT name FROM main.sqlite_schema WHERE type = 'index' AND tbl_name = ?1 "
            "AND sql IS NOT NULL",
            [&drops](sqlite::Statement& s) {
                drops.push_back(std::get<std::string>(s.column(0, FieldKind::Text)));
            },
            &name);
    }
    bool tableSeen = false;
    if (rc == SQLITE_OK) {
        rc = eachRow(
            db, "SELECT 1 FROM main.sqlite_schema WHERE type = 'table' AND name = ?1",
            [&tableSeen](sqlite::Statement&) { tableSeen = true; }, &name);
        if (rc == SQLITE_OK && !tableSeen) rc = SQLITE_NOTADB;
    }
    std::string sql;
    for (const auto& drop : drops) sql += "DROP INDEX main." + sqlite::quoted(drop) + ";";
    for (const auto& key : table.keys) sql += indexSql(table, key, "main") + ";";
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    std::uint32_t counter = 0;
    if (rc == SQLITE_OK && readChangeCounter(fd, counter)) rc = writeStamp(db, "main", counter);
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    return rc;
}

}  // namespace velloran::storage
