/*
 * Opens a store directly through SQLite, apart from the catalogue's own code, and compares what is
 * on disk with the table definition. Each helper uses its own short-lived connection, and query
 * errors travel as ordinary text values, so a failed query shows up as a mismatch in the checks.
 */
#include "support/store_check.h"

#include <sqlite3.h>

#include <algorithm>
#include <vector>

#include "catalogue/tables.h"

namespace velloran::test {

namespace {

struct Db {
    sqlite3* db = nullptr;
    explicit Db(const std::string& path) {
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    }
    ~Db() { sqlite3_close(db); }
    std::vector<std::string> column(const std::string& sql) const {
        std::vector<std::string> out;
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
            // Returned as a row, so a caller that compares results fails and can print the reason.
            out.push_back(std::string("error: ") + sqlite3_errmsg(db));
            return out;
        }
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
            // SQL NULL gives a null pointer, which must not reach the string constructor; it
            // becomes an empty text.
            out.emplace_back(text != nullptr ? text : "");
        }
        sqlite3_finalize(stmt);
        return out;
    }
};

}  // namespace

::testing::AssertionResult storeIsSound(const std::string& path, const TableDef& table) {
    Db db(path);
    const auto integrity = db.column("PRAGMA integrity_check");
    if (integrity != std::vector<std::string>{"ok"}) {
        return ::testing::AssertionFailure()
               << path << ": integrity check says " << integrity.front();
    }
    std::vector<std::string> expected;
    for (const auto& key : table.keys) expected.emplace_back(key.name);
    // Sorted to match the query's ORDER BY, since the vectors are compared element by element. An
    // index beyond the defined keys fails the comparison just as a lacking one does.
    std::sort(expected.begin(), expected.end());
    const auto indexes =
        db.column("SELECT name FROM sqlite_schema WHERE type = 'index' AND tbl_name = '" +
                  std::string(table.name) + "' ORDER BY name");
    if (indexes != expected) {
        std::string got;
        for (const auto& i : indexes) got += i + " ";
        return ::testing::AssertionFailure() << path << ": keys are " << got;
    }
    // Every key must reach every record: count through each index.
    const auto rows =
        db.column("SELECT count(*) FROM \"" + std::string(table.name) + "\" NOT INDEXED");
    for (const auto& key : table.keys) {
        // INDEXED BY makes the statement fail rather than fall back to another plan, and the IS
        // NOT NULL condition gives SQLite a term on the key's first column to use the index for.
        const auto counted =
            db.column("SELECT count(*) FROM \"" + std::string(table.name) + "\" INDEXED BY \"" +
                      std::string(key.name) + "\" WHERE " +
                      std::string(table.fields[key.components[0]].column()) + " IS NOT NULL");
        // Counts are compared as text: "9" through the index against "10" from the table fails. A
        // record whose first key column is NULL is also left out of the count.
        if (counted != rows) {
            return ::testing::AssertionFailure() << path << ": key " << key.name << " holds "
                                                 << counted.front() << " of " << rows.front();
        }
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult catalogueIsSound(const std::string& directory) {
    auto prompts = storeIsSound(directory + "/PROMPTS.sqlite", promptsTable());
    if (!prompts) return prompts;
    return storeIsSound(directory + "/TEMPLATE.sqlite", templateTable());
}

// Returns SQLite's result code, so a test can expect a failure. A file that does not exist is
// created by the open.
int execOn(const std::string& path, const std::string& sql) {
    Db db(path);
    return sqlite3_exec(db.db, sql.c_str(), nullptr, nullptr, nullptr);
}

std::string queryOn(const std::string& path, const std::string& sql) {
    Db db(path);
    const auto values = db.column(sql);
    // Only the first value is returned. An empty string can mean no row, a NULL or an empty text,
    // and a failed prepare comes back as "error: " with the message.
    return values.empty() ? std::string() : values.front();
}

}  // namespace velloran::test
