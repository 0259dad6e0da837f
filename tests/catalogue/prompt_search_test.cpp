// The prompt search over real catalogues imported by velloran-catalogue: matching per field and
// letter case, pages in both directions, the index and the scan answering alike, and the index
// rebuilt whenever it is missing, older than the catalogue or damaged.
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/prompt_search.h"
#include "catalogue/search_files.h"
#include "platform/search/case_fold.h"
#include "platform/search/index_file.h"
#include "support/cli_process.h"
#include "support/temp_dir.h"

namespace velloran {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A catalogue in `dir`/cat made from template files written in `dir`/tpl.
class Catalogue {
public:
    // Holds `dir` by reference, so the TempDir has to outlive this object. The directory is made
    // at once because import() runs the program with it as the working directory.
    explicit Catalogue(const TempDir& dir) : dir_(dir), path_(dir.file("cat")) {
        fs::create_directories(path_);
    }
    // Nothing reaches the catalogue until import() runs. Tests write the same name a second time
    // to change a template between two imports.
    void write(const std::string& name, const std::string& text) {
        dir_.write("tpl/" + name, text);
    }
    // Passes no -C: the program works in its current directory, which is path_. A failed ASSERT in
    // here leaves this helper alone, and the calling test goes on.
    void import() {
        const auto r = test::runCli({"--quiet", "import", dir_.file("tpl")}, path_);
        ASSERT_EQ(r.status, 0) << r;
    }
    const std::string& path() const { return path_; }
    std::string index() const { return path_ + "/" + SearchIndexFileName; }

private:
    const TempDir& dir_;
    std::string path_;
};

// Makes one template line per prompt, so a prompt's line number follows from its position in the
// text. The name is not escaped: an apostrophe in it would end the quoted text early.
std::string prompt(const std::string& name, const std::string& type, const std::string& symbol) {
    return "#PROMPT('" + name + "'," + type + ")," + symbol + "\n";
}

// Keeps the order of the hits, so comparing the result with a list checks the order of the answer
// as well as its content.
std::vector<std::string> symbols(const std::vector<PromptHit>& hits) {
    std::vector<std::string> out;
    for (const auto& hit : hits) out.push_back(hit.symbol);
    return out;
}

// A hit's place is what after() and before() take to go on from, so these numbers show both order
// and repeats.
std::vector<std::int64_t> places(const std::vector<PromptHit>& hits) {
    std::vector<std::int64_t> out;
    for (const auto& hit : hits) out.push_back(hit.place);
    return out;
}

// Goes by the extension alone and does not look into subdirectories, so a temporary file counts
// whichever process made it.
bool hasTemporaryFile(const std::string& dir) {
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() == ".tmp") return true;
    }
    return false;
}

// Run as another program that knows the index's tokenizer, as a writer of SEARCH itself must.
void runSql(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(searching::registerFolding(db), SQLITE_OK);
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    const std::string text = message != nullptr ? message : "";
    sqlite3_free(message);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << text;
}

class PromptSearchTest : public ::testing::Test {
protected:
    // The texts overlap on purpose: "tab" is in a symbol of each template, "CHECK" is a whole type
    // and the start of another, and "ab" is a name as well as part of two symbols. Hits of a.tpw
    // are expected before those of b.tpl.
    void SetUp() override {
        cat.write("a.tpw", "#TEMPLATE(A,'first')\n" + prompt("Table name:", "TEXT", "%TableName") +
                               prompt("Café ÉCOLE", "CHECK", "%Straße") +
                               prompt("Count", "SPIN(N3,0,9)", "%Count") +
                               prompt("ab", "DROP", "%X"));
        cat.write("b.tpl", "#TEMPLATE(B,'second')\n" + prompt("Élan", "TEXT", "%tablet") +
                               prompt("Other", "CHECKBOX", "%Box") +
                               prompt("Say \"hi\" (now)* AND", "TEXT", "%Say"));
        cat.import();
    }
    // Declared before `cat`, which is built from it and keeps a reference to it; members are
    // destroyed in reverse order, so the directory goes last.
    TempDir dir;
    Catalogue cat{dir};
};

// Each case is answered alike by the scan of the catalogue (no index yet) and by the index.
TEST_F(PromptSearchTest, MatchesPerFieldWithLetterCaseFoldedByIndexAndScan) {
    struct Case {
        std::string text;
        SearchField field;
        std::vector<std::string> symbols;
    };
    const std::vector<Case> cases = {
        {"table", SearchField::Any, {"%TableName", "%tablet"}},
        {"TABLE", SearchField::Symbol, {"%TableName", "%tablet"}},
        {"table", SearchField::Name, {"%TableName"}},
        {"check", SearchField::Type, {"%Straße", "%Box"}},
        {"check", SearchField::Name, {}},
        {"école", SearchField::Any, {"%Straße"}},
        {"ÉCOLE", SearchField::Name, {"%Straße"}},
        {"STRAẞE", SearchField::Symbol, {"%Straße"}},  // capital sharp s folds to ß
        {"é", SearchField::Any, {"%Straße", "%tablet"}},
        {"É", SearchField::Name, {"%Straße", "%tablet"}},
        {"ab", SearchField::Any, {"%TableName", "%X", "%tablet"}},
        {"B", SearchField::Symbol, {"%TableName", "%tablet", "%Box"}},
        {"%", SearchField::Type, {}},
        {"'", SearchField::Any, {}},
        {"\"", SearchField::Any, {"%Say"}},
        {"\"hi\" (", SearchField::Name, {"%Say"}},  // the query language's own characters
        {")* and", SearchField::Any, {"%Say"}},
        {"hi\"\"", SearchField::Any, {}},
        {"no such text", SearchField::Any, {}},
        // A byte that begins no character (the first of "é" alone) is never part of one.
        {"Caf\xC3", SearchField::Name, {}},
        {"", SearchField::Any, {}},
    };
    for (const bool indexed : {false, true}) {
        if (indexed) {
            std::string reason;
            ASSERT_TRUE(buildSearchIndex(cat.path(), reason)) << reason;
        }
        PromptSearch search(cat.path(), false);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.text + (indexed ? " (index)" : " (scan)"));
            const auto hits = search.after(c.text, c.field, 0, 100);
            EXPECT_EQ(search.failure(), "");
            EXPECT_EQ(symbols(hits), c.symbols);
            if (!c.text.empty()) {
                EXPECT_EQ(search.mode(), indexed ? SearchMode::Indexed : SearchMode::Scanning);
            }
        }
    }
    PromptSearch search(cat.path(), false);
    const auto hits = search.after("count", SearchField::Any, 0, 10);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].templateFile, dir.file("tpl") + "/a.tpw");
    EXPECT_EQ(hits[0].lineNumber, 4);
    EXPECT_EQ(hits[0].name, "Count");
    EXPECT_EQ(hits[0].type, "SPIN(N3,0,9");
}

// Forty prompts with one text across two templates, paged seven at a time both ways.
TEST(PromptSearchPages, PageAfterAndBeforeAcrossBoundariesAlikeInIndexAndScan) {
    TempDir dir;
    Catalogue cat(dir);
    for (const char* name : {"a.tpl", "b.tpl"}) {
        std::string text = std::string("#TEMPLATE(") + name + ",'x')\n";
        // Each matching prompt is followed by one that must not match. That gives 20 hits per file
        // and 40 in all, so pages of seven hold 7, 7, 7, 7, 7 and 5, and the third page (hits 15
        // to 21) runs from a.tpl into b.tpl.
        for (int i = 0; i < 20; ++i) {
            text += prompt("Same text", "TEXT", "%S" + std::to_string(i));
            text += prompt("Other", "TEXT", "%O" + std::to_string(i));
        }
        cat.write(name, text);
    }
    cat.import();
    // Two lengths of text, four letters and two, have to page alike; neither occurs in the name
    // "Other".
    for (const std::string& text : {std::string("same"), std::string("sa")}) {
        // Filled in loop order: answers[0] comes from the scan and answers[1] from the index.
        std::vector<std::vector<std::int64_t>> answers;
        for (const bool indexed : {false, true}) {
            SCOPED_TRACE(text + (indexed ? " (index)" : " (scan)"));
            if (indexed) {
                std::string reason;
                ASSERT_TRUE(buildSearchIndex(cat.path(), reason)) << reason;
            }
            PromptSearch search(cat.path(), false);
            std::vector<std::int64_t> forward, backward;
            std::int64_t place = 0;
            for (;;) {
                // `place` is exclusive: the page begins with the first hit beyond it. If it were
                // included, the last hit would come back each time and the loop would not end.
                const auto hits = search.after(text, SearchField::Name, place, 7);
                ASSERT_LE(hits.size(), 7u);
                if (hits.empty()) break;
                for (const auto p : places(hits)) forward.push_back(p);
                place = hits.back().place;
            }
            // The largest value lies beyond any place, so the first page backward begins at the
            // last hit.
            place = INT64_MAX;
            for (;;) {
                const auto hits = search.before(text, SearchField::Name, place, 7);
                if (hits.empty()) break;
                for (const auto p : places(hits)) backward.push_back(p);
                // before() gives the nearest hit first, so the last one of a page has the lowest
                // place and the next page goes on below it.
                place = hits.back().place;
            }
            EXPECT_EQ(search.mode(), indexed ? SearchMode::Indexed : SearchMode::Scanning);
            ASSERT_EQ(forward.size(), 40u);
            EXPECT_TRUE(std::is_sorted(forward.begin(), forward.end()));
            // In a sorted list equal values stand side by side, so finding no equal neighbours
            // proves that no hit came twice across page boundaries.
            EXPECT_EQ(std::adjacent_find(forward.begin(), forward.end()), forward.end());
            EXPECT_EQ(std::vector<std::int64_t>(backward.rbegin(), backward.rend()), forward);
            // A page from the middle goes on from the hit given.
            const auto middle = search.after(text, SearchField::Name, forward[9], 3);
            // forward[9] is the tenth hit, so a page of three after it holds the eleventh to the
            // thirteenth.
            EXPECT_EQ(places(middle),
                      std::vector<std::int64_t>(forward.begin() + 10, forward.begin() + 13));
            const auto back = search.before(text, SearchField::Name, forward[9], 3);
            EXPECT_EQ(places(back),
                      (std::vector<std::int64_t>{forward[8], forward[7], forward[6]}));
            answers.push_back(forward);
            // The next text starts with a scan pass again, which needs the index gone. After a
            // scan pass there is no file, and remove() then just returns false.
            std::filesystem::remove(cat.index());
        }
        EXPECT_EQ(answers[0], answers[1]);
    }
}

TEST_F(PromptSearchTest, IndexIsRebuiltWhenMissingOrOlderThanTheCatalogue) {
    EXPECT_FALSE(searchIndexCurrent(cat.path()));
    // What builds left that hold their file's mark no more goes, with its journal, whatever
    // process number its name holds (a process of that number may run here, or the build ran
    // on another machine sharing the directory); a build that holds it is left alone.
    const std::string name = std::string("cat/") + SearchIndexFileName;
    const auto left = dir.write(name + "." + std::to_string(::getppid()) + "-0.tmp", "left");
    const auto leftJournal =
        dir.write(name + "." + std::to_string(::getppid()) + "-0.tmp-journal", "its journal");
    const auto orphan = dir.write(name + ".7-3.tmp-journal", "a journal whose build file is gone");
    const auto live = dir.write(name + ".999999999-0.tmp", "building elsewhere");
    const auto liveJournal = dir.write(name + ".999999999-0.tmp-journal", "its journal");
    const int held = ::open(live.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_TRUE(searching::markBuilding(held));
    refreshSearchIndex(cat.path());
    waitForSearchIndexRefresh();
    EXPECT_TRUE(searchIndexCurrent(cat.path()));
    EXPECT_FALSE(fs::exists(left));
    EXPECT_FALSE(fs::exists(leftJournal));
    EXPECT_FALSE(fs::exists(orphan));
    EXPECT_TRUE(fs::exists(live));
    EXPECT_TRUE(fs::exists(liveJournal));
    ::close(held);
    fs::remove(live);
    fs::remove(liveJournal);
    PromptSearch search(cat.path());
    EXPECT_EQ(symbols(search.after("other", SearchField::Name, 0, 10)),
              std::vector<std::string>{"%Box"});
    EXPECT_EQ(search.mode(), SearchMode::Indexed);

    // Imported again: the index is stale, the catalogue answers meanwhile, and a query that
    // finds it stale brings it up to date.
    cat.write("b.tpl", "#TEMPLATE(B,'second')\n" + prompt("Another", "TEXT", "%Two"));
    cat.import();
    EXPECT_FALSE(searchIndexCurrent(cat.path()));
    EXPECT_EQ(symbols(search.after("other", SearchField::Name, 0, 10)),
              std::vector<std::string>{"%Two"});
    EXPECT_EQ(search.mode(), SearchMode::Scanning);
    waitForSearchIndexRefresh();
    EXPECT_TRUE(searchIndexCurrent(cat.path()));
    EXPECT_EQ(symbols(search.after("other", SearchField::Name, 0, 10)),
              std::vector<std::string>{"%Two"});
    EXPECT_EQ(search.mode(), SearchMode::Indexed);
    EXPECT_FALSE(hasTemporaryFile(cat.path()));
}

// Texts of one or two characters are looked for in the file of folded texts beside the index:
// made at the first such search, made anew once the catalogue has changed, and never believed:
// a place it gives that the catalogue does not bear out is left out and the file goes; a
// damaged file is made anew.
TEST_F(PromptSearchTest, TheFoldedTextsFileFollowsTheCatalogueAndIsNeverBelieved) {
    const std::string texts = cat.path() + "/SEARCH.texts";
    auto find = [&](const std::string& text, SearchField field = SearchField::Any) {
        PromptSearch search(cat.path(), false);
        auto hits = search.after(text, field, 0, 100);
        EXPECT_EQ(search.failure(), "");
        return symbols(hits);
    };
    EXPECT_FALSE(fs::exists(texts));
    EXPECT_EQ(find("un"), (std::vector<std::string>{"%Count"}));
    ASSERT_TRUE(fs::exists(texts));
    EXPECT_FALSE(hasTemporaryFile(cat.path()));

    // Imported again with a prompt more: the file is older than the catalogue.
    cat.write("b.tpl", "#TEMPLATE(B,'second')\n" + prompt("Unit", "TEXT", "%Two"));
    cat.import();
    EXPECT_EQ(find("un"), (std::vector<std::string>{"%Count", "%Two"}));

    // The file changed to say that %Count's texts hold "zz": the catalogue does not bear it out.
    auto replaceInFile = [&](const std::string& from, const std::string& to) {
        std::string bytes = test::readFile(texts);
        for (auto at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at))
            bytes.replace(at, from.size(), to);
        dir.write("cat/SEARCH.texts", bytes);
    };
    replaceInFile("count", "zzunt");
    EXPECT_EQ(find("zz"), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(texts)) << "a file whose places are not borne out goes";
    EXPECT_EQ(find("un", SearchField::Symbol), (std::vector<std::string>{"%Count"}));
    EXPECT_EQ(find("un", SearchField::Name), (std::vector<std::string>{"%Count", "%Two"}));

    // Cut short, or not the file at all: made anew.
    for (const std::string& damage : {std::string("VLRNTXT1 and then nothing"), std::string()}) {
        dir.write("cat/SEARCH.texts", damage);
        EXPECT_EQ(find("Tw"), (std::vector<std::string>{"%Two"}));
        EXPECT_GT(fs::file_size(texts), 100u);
    }
}

// A build holds the catalogue only while it copies the rows: another program's import in the
// middle of the build is stored at once, and the index built is then taken as older than the
// catalogue.
TEST_F(PromptSearchTest, AnImportDuringABuildIsStoredAndLeavesTheIndexStale) {
    // The build is driven directly instead of through buildSearchIndex because the test needs the
    // hook at the moment the catalogue is released.
    searching::IndexBuild build;
    // Becomes true only if the hook ran and the import ended with 0, so a hook that is never
    // called fails the test too.
    bool imported = false;
    build.whenCatalogueReleased([&] {
        cat.write("b.tpl", "#TEMPLATE(B,'second')\n" + prompt("Another", "TEXT", "%Two"));
        // The import is a process of its own, so it can only succeed if the build no longer holds
        // the catalogue at this point.
        const auto r = test::runCli({"--quiet", "import", dir.file("tpl")}, cat.path());
        EXPECT_EQ(r.status, 0) << r;
        imported = r.status == 0;
    });
    std::string reason;
    // The build still succeeds, with the rows it copied before the import. That the index is out
    // of date shows only when it is compared with the catalogue.
    EXPECT_TRUE(build.run(searchFilesIn(cat.path()), searchNames(), reason)) << reason;
    ASSERT_TRUE(imported);
    EXPECT_FALSE(searchIndexCurrent(cat.path()));
    PromptSearch search(cat.path());
    // %Two exists only since the import in the hook, so a hit proves that the stale index was not
    // used. The query also starts the refresh waited for next.
    EXPECT_EQ(symbols(search.after("%two", SearchField::Symbol, 0, 10)),
              std::vector<std::string>{"%Two"});
    waitForSearchIndexRefresh();
    EXPECT_TRUE(searchIndexCurrent(cat.path()));
}

// Whatever stands in the index file's place, answers are right, nothing crashes, and the next
// refresh puts a sound index there.
TEST_F(PromptSearchTest, DamagedOrForeignIndexFileIsTakenAsMissing) {
    // `spoil` gets the path of a sound index just built and either damages that file or puts
    // something else in its place.
    struct Case {
        std::string what;
        std::function<void(const std::string&)> spoil;
    };
    const std::vector<Case> cases = {
        {"garbage bytes",
         [&](const std::string& path) {
             // 5000 equal bytes cannot begin with the header text that each SQLite database starts
             // with.
             fs::remove(path);
             dir.write("cat/" + std::string(SearchIndexFileName), std::string(5000, '\x5a'));
         }},
        {"another layout",
         [&](const std::string& path) {
             // With the old file gone, runSql makes a new database: a valid one that has a table
             // named SEARCH, but with other columns.
             fs::remove(path);
             runSql(path, "CREATE TABLE SEARCH (a, b); INSERT INTO SEARCH VALUES (1, 2)");
         }},
        {"a trigger",
         [&](const std::string& path) {
             // The search data stay as they were; just the foreign table and trigger in the schema
             // have to be enough for the file to be refused.
             runSql(path, "CREATE TABLE t (a); CREATE TRIGGER x AFTER INSERT ON t BEGIN "
                          "SELECT 1; END");
         }},
        {"damaged index pages",
         [&](const std::string& path) {
             // SEARCH_data is the table in which SQLite's FTS5 keeps the index itself. The blocks
             // keep their length, so the database remains well formed and the damage shows only
             // when the index content is read.
             runSql(path, "UPDATE SEARCH_data SET block = randomblob(length(block)) WHERE id > 1");
         }},
        {"a header cut short", [&](const std::string& path) { fs::resize_file(path, 1000); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string reason;
        // Each case starts from a newly built index, whatever the case before it left behind.
        ASSERT_TRUE(buildSearchIndex(cat.path(), reason)) << reason;
        c.spoil(cat.index());
        PromptSearch search(cat.path(), false);
        for (const std::string text : {"table", "ab"}) {
            EXPECT_EQ(symbols(search.after(text, SearchField::Symbol, 0, 10)),
                      (std::vector<std::string>{"%TableName", "%tablet"}));
            // A bad index is no failure to the caller, because the catalogue can still answer.
            EXPECT_EQ(search.failure(), "");
        }
        EXPECT_EQ(search.mode(), SearchMode::Scanning);
        EXPECT_FALSE(searchIndexCurrent(cat.path()));
        refreshSearchIndex(cat.path());
        waitForSearchIndexRefresh();
        EXPECT_TRUE(searchIndexCurrent(cat.path()));
        // Asked through the same object that refused the spoiled file, so it has to find the new
        // index by itself.
        EXPECT_EQ(symbols(search.after("table", SearchField::Symbol, 0, 10)),
                  (std::vector<std::string>{"%TableName", "%tablet"}));
        EXPECT_EQ(search.mode(), SearchMode::Indexed);
    }
}

// The index is a hint: whatever another program writes into it, every hit shown is a prompt of
// the catalogue as the catalogue holds it, no prompt of the catalogue goes missing, the search
// says it read the catalogue, and the index is built anew.
TEST_F(PromptSearchTest, AChangedIndexNeverPutsItsOwnRowsInTheAnswer) {
    const std::string a = dir.file("tpl") + "/a.tpw", b = dir.file("tpl") + "/b.tpl";
    const std::vector<std::pair<std::string, int>> truth = {{a, 2}, {b, 2}};
    struct Case {
        std::string what;
        std::string sql;
    };
    const std::vector<Case> cases = {
        {"a prompt the catalogue does not hold",
         "INSERT INTO SEARCH (rowid, TEMPLATEFILE, LINENUMBER, PROMPTSYMBOL, PROMPTNAME, "
         "PROMPTTYPE) VALUES (1000, '/etc/shadow', 1, '%Tablespoon', 'x', 'TEXT')"},
        {"a prompt's file and line changed",
         "UPDATE SEARCH SET TEMPLATEFILE = '/etc/shadow', LINENUMBER = 7 WHERE rowid = "
         "(SELECT min(rowid) FROM SEARCH)"},
        {"a prompt given a text it does not hold",
         "UPDATE SEARCH SET PROMPTSYMBOL = '%Table' WHERE PROMPTSYMBOL = '%Count'"},
        {"a forged prompt with the index's own records mended to match",
         "BEGIN; INSERT INTO SEARCH (rowid, TEMPLATEFILE, LINENUMBER, PROMPTSYMBOL, PROMPTNAME, "
         "PROMPTTYPE) VALUES (1000, '/etc/shadow', 1, '%Tablespoon', 'x', 'TEXT');"
         "UPDATE BUILTFROM SET COUNTER = COUNTER + 1, ROWS = ROWS + 1 WHERE FILE = 'index';"
         "COMMIT"},
        {"the full-text index emptied", "DELETE FROM SEARCH_idx"},
        {"one prompt taken out", "DELETE FROM SEARCH WHERE PROMPTSYMBOL = '%tablet'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string reason;
        ASSERT_TRUE(buildSearchIndex(cat.path(), reason, true)) << reason;
        runSql(cat.index(), c.sql.c_str());
        PromptSearch search(cat.path(), false);
        for (const bool forward : {true, false}) {
            auto hits = forward ? search.after("table", SearchField::Symbol, 0, 10)
                                : search.before("table", SearchField::Symbol, INT64_MAX, 10);
            if (!forward) std::reverse(hits.begin(), hits.end());
            EXPECT_EQ(search.failure(), "");
            EXPECT_EQ(symbols(hits), (std::vector<std::string>{"%TableName", "%tablet"}));
            std::vector<std::pair<std::string, int>> shown;
            for (const auto& hit : hits) shown.emplace_back(hit.templateFile, hit.lineNumber);
            EXPECT_EQ(shown, truth);
            EXPECT_EQ(search.mode(), SearchMode::Scanning);
        }
        EXPECT_FALSE(searchIndexCurrent(cat.path()));
        ASSERT_TRUE(buildSearchIndex(cat.path(), reason)) << reason;
        EXPECT_EQ(symbols(search.after("table", SearchField::Symbol, 0, 10)),
                  (std::vector<std::string>{"%TableName", "%tablet"}));
        EXPECT_EQ(search.mode(), SearchMode::Indexed);
    }
}

TEST(PromptSearchFailure, NoCatalogueIsAFailureNotAnEmptyAnswer) {
    TempDir dir;
    PromptSearch search(dir.path(), false);
    EXPECT_TRUE(search.after("table", SearchField::Any, 0, 10).empty());
    // The list is empty here just as it is for a text without matches; failure() is what tells the
    // two apart.
    EXPECT_NE(search.failure(), "");
    std::string reason;
    EXPECT_FALSE(buildSearchIndex(dir.path(), reason));
    EXPECT_NE(reason, "");
    // A failed build must leave nothing behind, since an index file beside no catalogue could be
    // taken for a real one later.
    EXPECT_FALSE(fs::exists(dir.file(SearchIndexFileName)));
    EXPECT_FALSE(hasTemporaryFile(dir.path()));
}

// A refresh of a large catalogue stopped while it builds: no file is left but the old index.
TEST(PromptSearchRefresh, StoppedHalfWayLeavesOnlyTheOldIndex) {
    TempDir dir;
    Catalogue cat(dir);
    cat.write("small.tpl", "#TEMPLATE(S,'x')\n" + prompt("Small", "TEXT", "%Small"));
    cat.import();
    std::string reason;
    ASSERT_TRUE(buildSearchIndex(cat.path(), reason)) << reason;
    // Compared after the stop: an index over 200,001 prompts would have another size than this one
    // over a single prompt.
    const auto oldSize = fs::file_size(cat.index());
    std::string big = "#TEMPLATE(B,'x')\n";
    // So many prompts make the build last long enough for the stop to come in the middle of it.
    for (int i = 0; i < 200000; ++i) {
        big += prompt("Prompt text number " + std::to_string(i), "TEXT",
                      "%Symbol" + std::to_string(i));
    }
    cat.write("big.tpl", big);
    cat.import();
    refreshSearchIndex(cat.path());
    // The build has begun once its temporary file is there.
    while (!hasTemporaryFile(cat.path())) std::this_thread::yield();
    // Has to return only after the build has ended and removed its file, since the next line
    // checks for that at once.
    stopSearchIndexRefresh();
    EXPECT_FALSE(hasTemporaryFile(cat.path()));
    ASSERT_TRUE(fs::exists(cat.index()));
    EXPECT_EQ(fs::file_size(cat.index()), oldSize);
    // The old index is whole but older than the import of big.tpl, so it must not count as
    // current.
    EXPECT_FALSE(searchIndexCurrent(cat.path()));
    // Refreshes start again after a stop.
    refreshSearchIndex(cat.path());
    waitForSearchIndexRefresh();
    EXPECT_TRUE(searchIndexCurrent(cat.path()));
}

}  // namespace
}  // namespace velloran
