// Data files that another SQLite client changed on purpose, each still a sound database: SQL
// stored in them (a trigger, a view), keys or collations that are not ours, and values of
// another storage class in key columns. A file whose layout is not exactly the catalogue's is
// an invalid file, and no SQL it holds ever runs; a foreign value ends a listing or export with
// an error that names the file, never with endless output.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "reliability/catalogue_listing.h"
#include "reliability/catalogue_pair.h"
#include "reliability/template_set.h"
#include "support/cli_process.h"
#include "support/store_check.h"
#include "support/temp_dir.h"

namespace velloran {
namespace {

namespace fs = std::filesystem;
using test::CliResult;
using test::Listing;
using test::TempDir;

// A quick listing of this catalogue takes milliseconds; 16 MiB of output is a runaway.
constexpr auto RunLimit = std::chrono::seconds(20);
const test::CliSetup Capped{0, 16u << 20};

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Runs SQL on a data file with the plain C API, as any SQLite tool would.
void alter(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    const std::string text = message != nullptr ? message : "";
    sqlite3_free(message);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << text << " in " << sql;
}

// Rebuilds `table` under the same name with its CREATE TABLE text changed by `change`, the
// records copied and every index made again as it was.
void rebuildTable(const std::string& path, const std::string& table,
                  const std::function<std::string(std::string)>& change) {
    const std::string where = " FROM sqlite_schema WHERE tbl_name = '" + table + "'";
    const std::string create = test::queryOn(path, "SELECT sql" + where + " AND type = 'table'");
    const std::string indexes = test::queryOn(path, "SELECT group_concat(sql, ';')" + where +
                                                        " AND type = 'index' AND sql IS NOT NULL");
    ASSERT_FALSE(create.empty());
    std::string rebuilt = change(create);
    ASSERT_NE(rebuilt, create);
    const auto name = rebuilt.find("\"" + table + "\"");
    ASSERT_NE(name, std::string::npos) << rebuilt;
    rebuilt.replace(name, table.size() + 2, "\"rebuilt\"");
    alter(path, "BEGIN; " + rebuilt + "; INSERT INTO \"rebuilt\" SELECT * FROM \"" + table +
                    "\"; DROP TABLE \"" + table + "\"; ALTER TABLE \"rebuilt\" RENAME TO \"" +
                    table + "\"; " + indexes + "; COMMIT");
}

std::string withoutNocase(std::string sql, const std::string& column) {
    const std::string from = "\"" + column + "\" TEXT NOT NULL DEFAULT '' COLLATE NOCASE";
    const auto at = sql.find(from);
    if (at != std::string::npos)
        sql.replace(at, from.size(), "\"" + column + "\" TEXT NOT NULL DEFAULT ''");
    return sql;
}

class HostileDataFiles : public test::OldAndNewCatalogues {
protected:
    static void SetUpTestSuite() { makeSets(12, 15, 8, 10); }

    // Every command that reads the catalogue: the listings, the export, the import.
    static std::vector<std::vector<std::string>> readingCommands() {
        auto commands = test::listingCommands();
        commands.push_back({"export"});
        commands.push_back({"export", "--format", "markdown"});
        return commands;
    }
    static CliResult run(const std::string& cat, std::vector<std::string> args) {
        args.insert(args.begin(), {"-C", cat});
        return test::runCli(args, cat, RunLimit, Capped);
    }
};

std::string describe(const std::vector<std::string>& args) {
    std::string text;
    for (const auto& a : args) text += a + " ";
    return text;
}

// Each layout that is not exactly ours fails the open check: every command ends with the
// "Invalid File" warning before it reads or writes anything, so no SQL of the file runs.
TEST_F(HostileDataFiles, FileWithALayoutNotExactlyOursIsAnInvalidFileAndRunsNothing) {
    struct Case {
        const char* name;
        const char* file;
        std::string sql;  // run on the file; empty when `change` rebuilds it
        std::function<void(const std::string&)> change;
        std::string effectQuery;  // counts what the file's SQL would have done
    };
    const Case cases[] = {
        {"a trigger that rewrites every prompt text added", "PROMPTS.sqlite",
         "CREATE TRIGGER rename AFTER INSERT ON PROMPTS BEGIN UPDATE PROMPTS SET PROMPTNAME = "
         "'rewritten' WHERE rowid = new.rowid; END",
         nullptr, "SELECT count(*) FROM PROMPTS WHERE PROMPTNAME = 'rewritten'"},
        {"a trigger that puts another file name into TEMPLATE", "TEMPLATE.sqlite",
         "CREATE TRIGGER redirect AFTER INSERT ON TEMPLATE BEGIN UPDATE TEMPLATE SET TEMPLATEFILE "
         "= '/etc/shadow' WHERE rowid = new.rowid; END",
         nullptr, "SELECT count(*) FROM TEMPLATE WHERE TEMPLATEFILE = '/etc/shadow'"},
        {"a trigger on the emptying", "PROMPTS.sqlite",
         "CREATE TRIGGER keep BEFORE DELETE ON PROMPTS BEGIN SELECT RAISE(IGNORE); END", nullptr,
         ""},
        {"a view", "PROMPTS.sqlite", "CREATE VIEW everything AS SELECT * FROM PROMPTS", nullptr,
         ""},
        {"a view in TEMPLATE", "TEMPLATE.sqlite",
         "CREATE VIEW files AS SELECT TEMPLATEFILE FROM TEMPLATE", nullptr, ""},
        {"another index", "PROMPTS.sqlite", "CREATE INDEX extra ON PROMPTS (PROMPTTYPE)", nullptr,
         ""},
        {"another unique index", "PROMPTS.sqlite",
         "CREATE UNIQUE INDEX extra ON PROMPTS (TEMPLATEFILEID, LINENUMBER)", nullptr, ""},
        {"another index in TEMPLATE", "TEMPLATE.sqlite",
         "CREATE INDEX extra ON TEMPLATE (TEMPLATENAME, TEMPLATEID)", nullptr, ""},
        {"PROMPTNAME without its collation", "PROMPTS.sqlite", "",
         [](const std::string& p) {
             rebuildTable(p, "PROMPTS",
                          [](std::string s) { return withoutNocase(s, "PROMPTNAME"); });
         },
         ""},
        {"PROMPTSYMBOL without its collation", "PROMPTS.sqlite", "",
         [](const std::string& p) {
             rebuildTable(p, "PROMPTS",
                          [](std::string s) { return withoutNocase(s, "PROMPTSYMBOL"); });
         },
         ""},
        {"TEMPLATEFILE without its collation", "TEMPLATE.sqlite", "",
         [](const std::string& p) {
             rebuildTable(p, "TEMPLATE",
                          [](std::string s) { return withoutNocase(s, "TEMPLATEFILE"); });
         },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string cat = freshCatalogue(dir);
        const std::string path = cat + "/" + c.file;
        if (c.change) c.change(path);
        else alter(path, c.sql);
        if (HasFatalFailure()) return;
        ASSERT_EQ(test::queryOn(path, "PRAGMA integrity_check"), "ok");
        const std::string prompts = test::readFile(cat + "/PROMPTS.sqlite");
        const std::string templates = test::readFile(cat + "/TEMPLATE.sqlite");

        auto commands = readingCommands();
        commands.push_back({"index"});
        commands.push_back({"search", "e"});
        commands.push_back({"import", root_->file("new")});
        for (const auto& args : commands) {
            SCOPED_TRACE(describe(args));
            const CliResult r = run(cat, args);
            EXPECT_FALSE(r.timedOut || r.outputCapped) << r;
            // search keeps 1 for "nothing found": a failure is its trouble, 2.
            EXPECT_EQ(r.status, args[0] == "search" ? 2 : 1) << r;
            EXPECT_NE(r.err.find("Invalid File: "), std::string::npos) << r;
            EXPECT_NE(r.err.find("(Invalid Data File (47))"), std::string::npos) << r;
            EXPECT_TRUE(endsWith(r.err, " to make the catalogue anew\n")) << r;
            EXPECT_TRUE(r.out.empty()) << "listed from an invalid file: " << r.out.substr(0, 200);
        }
        EXPECT_TRUE(test::readFile(cat + "/PROMPTS.sqlite") == prompts) << "PROMPTS changed";
        EXPECT_TRUE(test::readFile(cat + "/TEMPLATE.sqlite") == templates) << "TEMPLATE changed";
        if (!c.effectQuery.empty()) {
            EXPECT_EQ(test::queryOn(path, c.effectQuery), "0") << "the file's SQL ran";
        }
    }
}

// A value of another storage class in a key column is damage: whatever reads that table ends
// with status 1 and an error that names the file, in bounded time and output; the other
// commands list the catalogue right or report the damage too.
TEST_F(HostileDataFiles, ForeignValueInAKeyColumnEndsEveryReadWithAnErrorNamingTheFile) {
    struct Case {
        const char* name;
        const char* file;
        std::string sql;
    };
    const std::string some =
        " WHERE rowid = (SELECT rowid FROM PROMPTS ORDER BY rowid LIMIT 1 OFFSET 40)";
    const Case cases[] = {
        {"a BLOB symbol", "PROMPTS.sqlite",
         "UPDATE PROMPTS SET PROMPTSYMBOL = CAST(PROMPTSYMBOL AS BLOB)" + some},
        {"a BLOB prompt text", "PROMPTS.sqlite",
         "UPDATE PROMPTS SET PROMPTNAME = CAST(PROMPTNAME AS BLOB)" + some},
        {"a TEXT template number in PROMPTS", "PROMPTS.sqlite",
         "UPDATE PROMPTS SET TEMPLATEFILEID = 'three'" + some},
        {"a REAL template number in PROMPTS", "PROMPTS.sqlite",
         "UPDATE PROMPTS SET TEMPLATEFILEID = 2.5" + some},
        {"a BLOB template file", "TEMPLATE.sqlite",
         "UPDATE TEMPLATE SET TEMPLATEFILE = CAST(TEMPLATEFILE AS BLOB) WHERE TEMPLATEID = 5"},
        {"a REAL template number in TEMPLATE", "TEMPLATE.sqlite",
         "UPDATE TEMPLATE SET TEMPLATEID = 5.5 WHERE TEMPLATEID = 5"},
        {"a TEXT template number in TEMPLATE", "TEMPLATE.sqlite",
         "UPDATE TEMPLATE SET TEMPLATEID = 'five' WHERE TEMPLATEID = 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string cat = freshCatalogue(dir);
        alter(cat + "/" + c.file, c.sql);
        if (HasFatalFailure()) return;
        const bool inPrompts = std::string(c.file) == "PROMPTS.sqlite";
        const auto commands = readingCommands();
        for (std::size_t i = 0; i < commands.size(); ++i) {
            const auto& args = commands[i];
            SCOPED_TRACE(describe(args));
            const CliResult r = run(cat, args);
            EXPECT_FALSE(r.timedOut) << r;
            EXPECT_FALSE(r.outputCapped) << r;
            EXPECT_EQ(r.signal, 0) << r;
            const bool isExport = args[0] == "export";
            const bool readsDamagedTable = isExport || (args[0] == "prompts") == inPrompts;
            if (readsDamagedTable || r.status != 0) {
                EXPECT_EQ(r.status, 1) << r;
                EXPECT_NE(r.err.find(c.file), std::string::npos)
                    << "the error names no file: " << r;
            } else {
                EXPECT_TRUE(r.out == oldListing_.runs[i].out)
                    << "exited with 0 but listed other records";
            }
        }
        // The search index copies no value of another class: the build fails naming the
        // record (a key of another class only leaves its prompts out). A search that meets a
        // blob, by the index (a symbol of the damaged record's, three characters and more) or
        // by the catalogue ("%", in every symbol), ends in trouble naming the file; a template
        // number of another class leaves its prompts without a template, so they are not found.
        const CliResult indexed = run(cat, {"index"});
        EXPECT_TRUE(indexed.status == 0 || indexed.status == 1) << indexed;
        if (indexed.status == 1) {
            EXPECT_NE(indexed.err.find(std::string(c.file) + " is damaged: record "),
                      std::string::npos)
                << indexed;
        }
        const std::string symbol = test::queryOn(
            cat + "/PROMPTS.sqlite",
            inPrompts ? "SELECT CAST(PROMPTSYMBOL AS TEXT) FROM PROMPTS" + some
                      : std::string("SELECT PROMPTSYMBOL FROM PROMPTS WHERE TEMPLATEFILEID = 5 "
                                    "LIMIT 1"));
        const bool blob = std::string(c.name).find("BLOB") != std::string::npos;
        for (const std::string& text : {symbol, std::string("%")}) {
            SCOPED_TRACE(text);
            const CliResult found = run(cat, {"search", text});
            EXPECT_FALSE(found.timedOut || found.outputCapped) << found;
            EXPECT_EQ(found.signal, 0) << found;
            if (blob) {
                EXPECT_EQ(found.status, 2) << found;
            }
            if (found.status == 2) {
                EXPECT_NE(found.err.find(c.file), std::string::npos) << found;
            } else {
                EXPECT_TRUE(found.status == 0 || found.status == 1) << found;
            }
        }

        // The import empties the tables first: it may store the new catalogue, or report.
        const CliResult import = run(cat, {"import", root_->file("new")});
        EXPECT_FALSE(import.timedOut) << import;
        EXPECT_EQ(import.signal, 0) << import;
        if (import.status == 0) {
            const Listing after = test::listCatalogue(cat, RunLimit);
            EXPECT_TRUE(after.clean() && after.sameAs(newListing_)) << after.firstProblem();
        } else {
            EXPECT_NE(import.err, "") << import;
        }
    }
}

}  // namespace
}  // namespace velloran
