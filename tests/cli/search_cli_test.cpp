// velloran-catalogue search and index as a user runs them: exit statuses like grep's, the
// formats and fields, the note when the index is not current, and the index built afterwards.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/prompt_search.h"
#include "platform/search/case_fold.h"
#include "support/cli_process.h"
#include "support/store_check.h"
#include "support/temp_dir.h"

namespace velloran {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Matched as a substring of the error output, so the rest of the note's wording may change without
// breaking the cases.
constexpr const char* NotCurrentNote = "the search index is not current";

// Run as another program that knows the index's tokenizer, as a writer of SEARCH itself must.
void runSql(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(searching::registerFolding(db), SQLITE_OK);
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    const std::string text = message != nullptr ? message : "";
    sqlite3_free(message);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << text;
}

// The names in `dir` that a build of the index leaves while it runs (or after a kill).
std::vector<std::string> buildFiles(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename();
        if (name.find(".tmp") != std::string::npos) out.push_back(name);
    }
    return out;
}

class SearchCli : public ::testing::Test {
protected:
    void SetUp() override {
        dir.write("tpl/a.tpl", "#TEMPLATE(A,'first')\n"
                               "#PROMPT('Table name:',TEXT),%TableName\n"
                               "#PROMPT('Café',CHECK),%Cafe\n");
        // The prompt name holds a real tab. As tabs separate the columns of the listing, the
        // expected rows show it as a backslash and a t.
        dir.write("tpl/b.tpl", "#TEMPLATE(B,'second')\n"
                               "#PROMPT('Use\ttab',CHECK),%Tabbed\n");
        fs::create_directories(cat);
        const auto r = run({"--quiet", "import", dir.file("tpl")});
        // A fatal failure in SetUp makes gtest skip the test body, so no search runs against a
        // half-made catalogue.
        ASSERT_EQ(r.status, 0) << r;
    }
    test::CliResult run(const std::vector<std::string>& args) { return test::runCli(args, cat); }

    TempDir dir;
    // Initialised from dir, so it must stay declared after it.
    std::string cat = dir.file("cat");
};

TEST_F(SearchCli, ListsHitsWithGrepStatusesAndBuildsTheIndexAfterAScan) {
    const std::string a = dir.file("tpl") + "/a.tpl", b = dir.file("tpl") + "/b.tpl";
    const std::string header = "TEMPLATEFILE\tLINENUMBER\tPROMPTSYMBOL\tPROMPTNAME\tPROMPTTYPE\n";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
    };
    // Status 0 means hits, 1 none and 2 wrong usage. The header is printed even without hits, but
    // not on wrong usage. Case is ignored, also beyond ASCII: CAFÉ finds Café. "TAB" finds both
    // %TableName and %Tabbed, while "table" in the name field leaves only the first, since
    // "Use\ttab" stops at "tab". An empty text finds nothing rather than every row.
    const std::vector<Case> cases = {
        {{"search", "TAB"},
         0,
         header + a + "\t2\t%TableName\tTable name:\tTEXT\n" + b +
             "\t2\t%Tabbed\tUse\\ttab\tCHECK\n"},
        {{"search", "table", "--field", "name"},
         0,
         header + a + "\t2\t%TableName\tTable name:\tTEXT\n"},
        {{"search", "--field=type", "check"},
         0,
         header + a + "\t3\t%Cafe\tCafé\tCHECK\n" + b + "\t2\t%Tabbed\tUse\\ttab\tCHECK\n"},
        {{"search", "CAFÉ", "--format", "jsonl"},
         0,
         "{\"TEMPLATEFILE\":\"" + a +
             "\",\"LINENUMBER\":3,\"PROMPTSYMBOL\":\"%Cafe\",\"PROMPTNAME\":\"Café\","
             "\"PROMPTTYPE\":\"CHECK\"}\n"},
        {{"search", "é"}, 0, header + a + "\t3\t%Cafe\tCafé\tCHECK\n"},
        {{"search", "nowhere"}, 1, header},
        {{"search", ""}, 1, header},
        {{"search"}, 2, ""},
        {{"search", "a", "b"}, 2, ""},
        {{"search", "a", "--field", "text"}, 2, ""},
        {{"search", "a", "--order", "name"}, 2, ""},
        {{"index", "extra"}, 2, ""},
    };
    // Each case twice: first by the scan of the catalogue (the index is removed), then by the
    // index that the first run left.
    for (const auto& c : cases) {
        std::string all;
        for (const auto& arg : c.args) all += "[" + arg + "]";
        SCOPED_TRACE(all);
        // Does nothing when the file is already missing, as after a case that built no index.
        fs::remove(cat + "/" + SearchIndexFileName);
        const auto scanned = run(c.args);
        EXPECT_EQ(scanned.status, c.status) << scanned;
        EXPECT_EQ(scanned.out, c.out);
        // The status test must come first: {"search"} has no args[1], and its status 2 stops the
        // evaluation before the access. An empty text is left out too, so neither the note nor an
        // index is checked for it.
        const bool searched = c.status != 2 && !c.args[1].empty();
        if (!searched) continue;
        EXPECT_NE(scanned.err.find(NotCurrentNote), std::string::npos) << scanned;
        // One newline means that the note is the only thing written to the error output.
        EXPECT_EQ(std::count(scanned.err.begin(), scanned.err.end(), '\n'), 1) << scanned;
        EXPECT_TRUE(fs::exists(cat + "/" + SearchIndexFileName));
        // The same arguments must give the same rows from the index, and the silent error output
        // shows that it was taken as current.
        const auto indexed = run(c.args);
        EXPECT_EQ(indexed.status, c.status) << indexed;
        EXPECT_EQ(indexed.out, c.out);
        EXPECT_EQ(indexed.err, "");
    }
}

TEST_F(SearchCli, QuietSearchSaysNothingAndIndexBuildsOrSaysWhyNot) {
    auto r = run({"--quiet", "search", "table"});
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(searchIndexCurrent(cat));

    // Imported again: stale, and the index command brings it up to date.
    dir.write("tpl/c.tpl", "#TEMPLATE(C,'third')\n#PROMPT('Table',TEXT),%New\n");
    ASSERT_EQ(run({"--quiet", "import", dir.file("tpl")}).status, 0);
    EXPECT_FALSE(searchIndexCurrent(cat));
    r = run({"index"});
    EXPECT_TRUE(r.clean()) << r;
    EXPECT_TRUE(searchIndexCurrent(cat));
    r = run({"search", "new", "--field", "symbol"});
    EXPECT_TRUE(r.clean()) << r;
    EXPECT_NE(r.out.find("%New"), std::string::npos);

    // Without a catalogue, both fail with a reason: search with grep's trouble, index as the
    // other commands fail.
    TempDir empty;
    for (const auto& [args, status] : {std::pair{std::vector<std::string>{"search", "x"}, 2},
                                       std::pair{std::vector<std::string>{"index"}, 1}}) {
        r = test::runCli(args, empty.path());
        EXPECT_EQ(r.status, status) << r;
        EXPECT_NE(r.err, "");
    }
    // A directory that cannot take the index: the listing stands, the index stays missing.
    if (::geteuid() != 0) {
        fs::remove(cat + "/" + SearchIndexFileName);
        fs::permissions(cat, fs::perms::owner_write, fs::perm_options::remove);
        r = run({"index"});
        EXPECT_EQ(r.status, 1) << r;
        EXPECT_NE(r.err.find("cannot"), std::string::npos) << r;
        fs::permissions(cat, fs::perms::owner_write, fs::perm_options::add);
    }
}

// What another program writes into the index never reaches the output: the catalogue's own
// rows are listed, the note says the index was not used, and the index is built anew.
TEST_F(SearchCli, AChangedIndexIsNeverTheAnswer) {
    const std::string a = dir.file("tpl") + "/a.tpl";
    const std::string header = "TEMPLATEFILE\tLINENUMBER\tPROMPTSYMBOL\tPROMPTNAME\tPROMPTTYPE\n";
    const std::string truth = header + a + "\t2\t%TableName\tTable name:\tTEXT\n";
    for (const std::string sql :
         {"INSERT INTO SEARCH (rowid, TEMPLATEFILE, LINENUMBER, PROMPTSYMBOL, PROMPTNAME, "
          "PROMPTTYPE) VALUES (99, '/etc/shadow', 1, '%TableX', 'x', 'TEXT')",
          "UPDATE SEARCH SET TEMPLATEFILE = '/etc/shadow', LINENUMBER = 9",
          "DELETE FROM SEARCH_idx"}) {
        SCOPED_TRACE(sql);
        ASSERT_TRUE(run({"index"}).clean());
        runSql(cat + "/" + SearchIndexFileName, sql);
        auto r = run({"search", "table", "--field", "symbol"});
        EXPECT_EQ(r.status, 0) << r;
        EXPECT_EQ(r.out, truth);
        EXPECT_NE(r.err.find(NotCurrentNote), std::string::npos) << r;
        EXPECT_TRUE(searchIndexCurrent(cat));
        r = run({"search", "table", "--field", "symbol"});
        EXPECT_TRUE(r.clean()) << r;
        EXPECT_EQ(r.out, truth);
    }
}

// A record of another storage class fails the build, naming the record, and leaves the old
// index; a catalogue that cannot be read is trouble for search, never "nothing found".
TEST_F(SearchCli, DamagedOrLockedCatalogueIsAFailureNamedAsSuch) {
    ASSERT_TRUE(run({"index"}).clean());
    const std::string index = test::readFile(cat + "/" + SearchIndexFileName);
    const std::string second = test::queryOn(
        cat + "/PROMPTS.sqlite", "SELECT rowid FROM PROMPTS ORDER BY rowid LIMIT 1 OFFSET 1");
    runSql(cat + "/PROMPTS.sqlite",
           "UPDATE PROMPTS SET PROMPTNAME = x'00ff' WHERE rowid = " + second);
    auto r = run({"index"});
    EXPECT_EQ(r.status, 1) << r;
    EXPECT_EQ(r.err, "velloran-catalogue: PROMPTS.sqlite is damaged: record " + second +
                         " holds a blob in PROMPTNAME, a text column\n");
    EXPECT_EQ(test::readFile(cat + "/" + SearchIndexFileName), index);
    EXPECT_EQ(buildFiles(cat), std::vector<std::string>{});
    runSql(cat + "/TEMPLATE.sqlite", "UPDATE TEMPLATE SET TEMPLATEFILE = x'41' WHERE rowid = 1");
    r = run({"index"});
    EXPECT_EQ(r.status, 1) << r;
    EXPECT_EQ(r.err, "velloran-catalogue: TEMPLATE.sqlite is damaged: record 1 holds a blob in "
                     "TEMPLATEFILE, a text column\n");

    // Another client's exclusive lock on a data file: search says so, with status 2.
    fs::remove(cat + "/" + SearchIndexFileName);
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open((cat + "/PROMPTS.sqlite").c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    r = run({"search", "nowhere"});
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    EXPECT_EQ(r.status, 2) << r;
    EXPECT_NE(r.err.find("In Use By Another Program"), std::string::npos) << r;

    // A data file that is not one: the open check's warning, and status 2.
    dir.write("cat/PROMPTS.sqlite", std::string(4096, 'x'));
    r = run({"search", "table"});
    EXPECT_EQ(r.status, 2) << r;
    EXPECT_NE(r.err.find("Invalid File"), std::string::npos) << r;
}

// A signal that ends index or search while the index is built: the build file and its journal
// are removed, the old index stays, and the status is 128 + the signal's number.
TEST(SearchCliSignals, ABuildEndedBySignalLeavesNothingBehind) {
    TempDir dir;
    std::string big = "#TEMPLATE(B,'x')\n";
    for (int i = 0; i < 150000; ++i) {
        big += "#PROMPT('Prompt text number " + std::to_string(i) + "',TEXT),%Symbol" +
               std::to_string(i) + "\n";
    }
    dir.write("tpl/big.tpl", big);
    const std::string cat = dir.file("cat");
    fs::create_directories(cat);
    ASSERT_EQ(test::runCli({"--quiet", "import", dir.file("tpl")}, cat).status, 0);
    const std::string index = cat + "/" + SearchIndexFileName;
    struct Case {
        std::vector<std::string> args;
        int signal;
    };
    const std::vector<Case> cases = {
        {{"index"}, SIGINT},
        {{"index"}, SIGTERM},
        {{"index"}, SIGHUP},
        {{"index"}, SIGQUIT},
        {{"index"}, SIGUSR1},
        {{"index"}, SIGALRM},
        {{"index"}, SIGXCPU},
        {{"index"}, SIGPIPE},
        {{"index"}, SIGRTMIN + 2},
        {{"search", "%symbol1"}, SIGINT},
        {{"search", "%symbol1"}, SIGTERM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + std::to_string(c.signal));
        const bool searching = c.args[0] == "search";
        // search builds the index after its listing only when the index is not current.
        fs::remove(index);
        if (!searching) dir.write("cat/" + std::string(SearchIndexFileName), "the old index");
        const std::string old = searching ? "" : test::readFile(index);
        test::CliProcess process(c.args, cat);
        bool building = false;
        for (int i = 0; i < 40000 && !building && !process.ended(); ++i) {
            building = !buildFiles(cat).empty();
            if (!building) std::this_thread::sleep_for(std::chrono::microseconds(250));
        }
        ASSERT_TRUE(building) << "no build file appeared";
        process.kill(c.signal);
        const auto r = process.wait(std::chrono::seconds(60));
        ASSERT_EQ(r.signal, 0) << r;
        EXPECT_EQ(r.status, 128 + c.signal) << r;
        EXPECT_NE(r.err.find("velloran-catalogue: interrupted; the search index was not built, "
                             "the old one is as it was\n"),
                  std::string::npos)
            << r;
        EXPECT_EQ(buildFiles(cat), std::vector<std::string>{});
        if (searching) {
            EXPECT_FALSE(fs::exists(index));
        } else {
            EXPECT_EQ(test::readFile(index), old);
        }
    }
}

}  // namespace
}  // namespace velloran
