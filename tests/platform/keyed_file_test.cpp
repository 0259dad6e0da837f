/*
 * These tests run the keyed files PROMPTS and TEMPLATE against real SQLite files in a fresh
 * directory. Records pass through the global buffers PRO and TEM: a caller fills the buffer before
 * an add or a keyed read, and a successful read overwrites it. Reading follows a key chosen by
 * setOrder, and position and reset mark a place and return to it. Outcomes are taken from
 * lastError, so it has to be checked before the next call replaces it. Other tests change the file
 * from outside, fork a second process or use a thread to check damage, locking and batches.
 */
#include "platform/storage/keyed_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <thread>

#include "catalogue/tables.h"
#include "platform/error.h"
#include "platform/storage/view.h"
#include "support/lock_attempts.h"
#include "support/lock_holder.h"
#include "support/store_check.h"
#include "support/temp_dir.h"

namespace velloran {
namespace {

// Gives each test both files, newly created and open, in a directory of its own. The files are
// globals shared by all tests in the program, so what one test leaves open would carry over into
// the next.
class KeyedFileTest : public ::testing::Test {
protected:
    test::TempDir dir;
    // This is built from dir and so must be declared after it. Members are destroyed in reverse
    // order, so this one goes before the directory does.
    test::CurrentDir cd{dir.path()};

    void SetUp() override {
        for (KeyedFile* f : {&PROMPTS(), &TEMPLATE()}) {
            // Creating a file does not open it, so each step is made and checked by itself. A
            // fatal failure here keeps the test body from running on files that are not ready.
            f->create();
            ASSERT_EQ(lastError(), 0);
            f->open();
            ASSERT_EQ(lastError(), 0);
        }
    }
    void TearDown() override {
        // Many tests close the files themselves, so only those still open are closed here.
        if (PROMPTS().isOpen()) PROMPTS().close();
        if (TEMPLATE().isOpen()) TEMPLATE().close();
    }

    static ErrorCode addPrompt(std::int32_t id, std::int32_t line, std::string_view symbol,
                               std::string_view name) {
        // Clearing first keeps values of the last record read or added out of this one, such as
        // the type, which is not set here. The call replaces whatever the test had in PRO.
        PRO.clear();
        PRO.TEMPLATEFILEID = id;
        PRO.LINENUMBER = line;
        PRO.PROMPTSYMBOL = symbol;
        PRO.PROMPTNAME = name;
        PROMPTS().add();
        return lastError();
    }
    // Line numbers of the prompts in a key's order, read forward or backward.
    static std::vector<int> lines(KeyNumber key, bool backward = false) {
        std::vector<int> out;
        PROMPTS().setOrder(key);
        while (backward ? PROMPTS().previous() : PROMPTS().next()) out.push_back(PRO.LINENUMBER);
        EXPECT_EQ(lastError(), error::NoMoreRecords);
        return out;
    }
};

TEST_F(KeyedFileTest, ReadsEveryKeyInOrderWithTiesInTheOrderAdded) {
    addPrompt(2, 1, "%b", "Zed");
    addPrompt(1, 2, "%A", "alpha");
    addPrompt(1, 3, "%c", "Alpha");  // equal name to line 2, ignoring case
    addPrompt(2, 4, "%B2", "beta");
    EXPECT_EQ(lines(key::PRO_PROMPTSYMBOLKEY), (std::vector<int>{2, 1, 4, 3}));
    EXPECT_EQ(lines(key::PRO_PROMPTNAMEKEY), (std::vector<int>{2, 3, 4, 1}));
    EXPECT_EQ(lines(key::PRO_PROMPTNAMEKEY, true), (std::vector<int>{1, 4, 3, 2}));
    EXPECT_EQ(lines(key::PRO_PROMPTFILENAMEKEY), (std::vector<int>{2, 3, 4, 1}));
    EXPECT_EQ(lines(key::PRO_PROMPTFILESYMBOLKEY), (std::vector<int>{2, 3, 1, 4}));
}

TEST_F(KeyedFileTest, WalksEveryOrderThroughManyEqualValuesBothWays) {
    // Few distinct values, many records each: the orders must still be exact in both directions.
    struct Added {
        int id, line;
        std::string name;
    };
    std::vector<Added> added;
    // A fixed seed makes each run use the same data. The arithmetic is unsigned, so overflow wraps
    // around and is well defined.
    unsigned seed = 7;
    for (int line = 1; line <= 400; ++line) {
        seed = seed * 1103515245 + 12345;
        const int id = 1 + static_cast<int>((seed >> 16) % 3);
        // The four letters fold to two names, which with three template numbers makes at most six
        // distinct pairs for up to 400 records. The symbol holds the line number and so stays
        // unique, since a repeat within a template would be refused.
        const std::string name = std::string(1, "aAbB"[(seed >> 8) % 4]);
        if (addPrompt(id, line, "%s" + std::to_string(line), name) == 0)
            added.push_back({id, line, name});
    }
    auto fold = [](std::string t) {
        for (auto& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return t;
    };
    std::vector<Added> byName = added, byFileName = added;  // added in line order: rowid order
    // The sort must be stable: records with equal names keep the order in which they were added,
    // which is the tie rule expected of the file.
    std::stable_sort(byName.begin(), byName.end(),
                     [&](const Added& x, const Added& y) { return fold(x.name) < fold(y.name); });
    std::stable_sort(byFileName.begin(), byFileName.end(), [&](const Added& x, const Added& y) {
        return std::pair(x.id, fold(x.name)) < std::pair(y.id, fold(y.name));
    });
    const struct {
        KeyNumber key;
        const std::vector<Added>& expected;
    } orders[] = {{key::PRO_PROMPTNAMEKEY, byName}, {key::PRO_PROMPTFILENAMEKEY, byFileName}};
    for (const auto& order : orders) {
        SCOPED_TRACE(order.key);
        std::vector<int> want;
        for (const auto& a : order.expected) want.push_back(a.line);
        EXPECT_EQ(lines(order.key), want);
        std::vector<int> backward(want.rbegin(), want.rend());
        EXPECT_EQ(lines(order.key, true), backward);
        // From a reset in the middle, on to the end and back to the start.
        PROMPTS().setOrder(order.key);
        // After 150 reads the current record is want[149]. A reset makes that record the next one
        // read in either direction, so with 400 records the way forward gives 251 and the way back
        // gives 150, with want[149] in both.
        for (int i = 0; i < 150; ++i) PROMPTS().next();
        const auto middle = PROMPTS().position();
        PROMPTS().reset(middle);
        std::vector<int> rest;
        while (PROMPTS().next()) rest.push_back(PRO.LINENUMBER);
        EXPECT_EQ(rest, std::vector<int>(want.begin() + 149, want.end()));
        PROMPTS().reset(middle);
        std::vector<int> before;
        while (PROMPTS().previous()) before.push_back(PRO.LINENUMBER);
        EXPECT_EQ(before, std::vector<int>(backward.end() - 150, backward.end()));
    }
}

TEST_F(KeyedFileTest, UniqueKeysRefuseRepeatsIgnoringCaseAndTrailingBlanks) {
    EXPECT_EQ(addPrompt(1, 1, "%Name", "a"), 0);
    // Both names fold to the same text once the trailing blanks are dropped, so the second is
    // refused within template 1. The same symbol in template 2 is accepted, because the key joins
    // the template number with the symbol.
    EXPECT_EQ(addPrompt(1, 2, "%NAME  ", "b"), error::DuplicateKey);
    EXPECT_EQ(addPrompt(2, 3, "%Name", "c"), 0);  // another template
    EXPECT_EQ(addPrompt(1, 4, "", "d"), 0);
    EXPECT_EQ(addPrompt(1, 5, "   ", "e"), error::DuplicateKey);  // blank like the one before
    // Only the three accepted records are there. The blank symbol sorts first within template 1,
    // and template 2 comes last.
    EXPECT_EQ(lines(key::PRO_PROMPTFILESYMBOLKEY), (std::vector<int>{4, 1, 3}));

    TEM.TEMPLATEID = 1;
    TEM.TEMPLATEFILE = "/t/Base.tpl";
    TEMPLATE().add();
    EXPECT_EQ(lastError(), 0);
    // The number differs here, so the refusal comes from the path, which equals the first one when
    // case is ignored.
    TEM.TEMPLATEID = 2;
    TEM.TEMPLATEFILE = "/t/base.TPL";
    TEMPLATE().add();
    EXPECT_EQ(lastError(), error::DuplicateKey);
}

TEST_F(KeyedFileTest, SetOrderFromBufferStartsAtTheFirstEqualOrGreaterValue) {
    addPrompt(1, 1, "%b", "");
    addPrompt(2, 2, "%B", "");
    addPrompt(1, 3, "%d", "");
    PRO.PROMPTSYMBOL = "%B";
    // This only sets the starting place from the value in the buffer. The record itself arrives
    // with the following next().
    PROMPTS().setOrderFromBuffer(key::PRO_PROMPTSYMBOLKEY);
    ASSERT_TRUE(PROMPTS().next());
    EXPECT_EQ(PRO.LINENUMBER, 1);  // the first of the equal values, in the order added
    PRO.PROMPTSYMBOL = "%c";
    PROMPTS().setOrderFromBuffer(key::PRO_PROMPTSYMBOLKEY);
    ASSERT_TRUE(PROMPTS().next());
    EXPECT_EQ(PRO.LINENUMBER, 3);
    PRO.PROMPTSYMBOL = "%z";
    PROMPTS().setOrderFromBuffer(key::PRO_PROMPTSYMBOLKEY);
    EXPECT_FALSE(PROMPTS().next());
    EXPECT_EQ(lastError(), error::NoMoreRecords);
}

TEST_F(KeyedFileTest, GetByKeyReadsTheRecordOrFails) {
    TEM.TEMPLATEID = 7;
    TEM.TEMPLATEFILE = "/t/a.tpl";
    TEM.TEMPLATENAME = "A";
    TEMPLATE().add();
    // The buffer is emptied and only the key value is set again, so the path checked below can
    // only have come from the file.
    TEM.clear();
    TEM.TEMPLATEID = 7;
    TEMPLATE().get(key::TEM_TEMPLATEIDKEY);
    EXPECT_EQ(lastError(), 0);
    EXPECT_EQ(TEM.TEMPLATEFILE, "/t/a.tpl");
    TEM.TEMPLATEID = 8;
    TEMPLATE().get(key::TEM_TEMPLATEIDKEY);
    EXPECT_EQ(lastError(), error::RecordNotFound);
}

TEST_F(KeyedFileTest, ResetGoesOnFromARecordEvenAfterItIsGone) {
    for (int i = 1; i <= 5; ++i) addPrompt(1, i, "%s" + std::to_string(i), "");
    PROMPTS().setOrder(key::PRO_PROMPTSYMBOLKEY);
    PROMPTS().next();
    PROMPTS().next();
    PROMPTS().next();
    // The position is a copy held by the test, so it outlives the later reads and the emptying of
    // the file.
    const std::string third = PROMPTS().position();
    ASSERT_FALSE(third.empty());
    ASSERT_LE(third.size(), 512u);

    PROMPTS().reset(third);
    ASSERT_TRUE(PROMPTS().next());
    EXPECT_EQ(PRO.LINENUMBER, 3);  // the record at the position comes first, either way
    PROMPTS().reset(third);
    ASSERT_TRUE(PROMPTS().previous());
    EXPECT_EQ(PRO.LINENUMBER, 3);
    ASSERT_TRUE(PROMPTS().previous());
    EXPECT_EQ(PRO.LINENUMBER, 2);

    PROMPTS().empty();
    for (int i : {1, 2, 4, 5}) addPrompt(1, i, "%s" + std::to_string(i), "");
    PROMPTS().reset(third);
    EXPECT_EQ(lastError(), 0);
    ASSERT_TRUE(PROMPTS().next());
    EXPECT_EQ(PRO.LINENUMBER, 4);

    // Text that is not a position is refused with an error and is not taken as the start of the
    // file.
    PROMPTS().reset("not a position");
    EXPECT_EQ(lastError(), error::RecordNotFound);
}

TEST_F(KeyedFileTest, ResetRefusesAPositionWithoutAValueForEachKeyComponent) {
    for (int i = 1; i <= 3; ++i) addPrompt(1, i, "%s" + std::to_string(i), "");
    PROMPTS().setOrder(key::PRO_PROMPTFILESYMBOLKEY);  // two components
    ASSERT_TRUE(PROMPTS().next());
    // The key has two components, and these positions carry no value, one value and three values.
    // Each is refused.
    for (const char* position : {"K3;R1;", "K3;R1;N1;", "K3;R1;N1;T3:%s1N1;"}) {
        SCOPED_TRACE(position);
        PROMPTS().reset(position);
        EXPECT_EQ(lastError(), error::RecordNotFound);
    }
    ASSERT_TRUE(PROMPTS().next());  // reading goes on from where it was
    EXPECT_EQ(PRO.LINENUMBER, 2);

    // A position of another order is taken from its record, whatever values it holds.
    PROMPTS().reset("K0;R3;");
    EXPECT_EQ(lastError(), 0);
    ASSERT_TRUE(PROMPTS().next());
    EXPECT_EQ(PRO.LINENUMBER, 3);
}

TEST_F(KeyedFileTest, ReadingAheadNeverShowsStaleRecords) {
    // Adding 100 gives every number three digits, so the text order matches the number order.
    // Without it "%s10" would sort before "%s2".
    for (int i = 1; i <= 40; ++i) addPrompt(1, i, "%s" + std::to_string(100 + i), "");
    PROMPTS().setOrder(key::PRO_PROMPTSYMBOLKEY);
    for (int i = 0; i < 10; ++i) PROMPTS().next();  // rows are now read ahead
    EXPECT_EQ(PRO.LINENUMBER, 10);
    addPrompt(1, 99, "%s110a", "");  // belongs right after the record just read
    ASSERT_TRUE(PROMPTS().next());
    EXPECT_EQ(PRO.LINENUMBER, 99);
    ASSERT_TRUE(PROMPTS().previous());
    EXPECT_EQ(PRO.LINENUMBER, 10);
}

TEST_F(KeyedFileTest, ChangeMarkFollowsEveryWriterAndRereadNeverTakesAnotherRecord) {
    for (int i = 1; i <= 3; ++i) addPrompt(1, i, "%s" + std::to_string(i), "");
    View view(PROMPTS());
    view.setOrder(key::PRO_PROMPTSYMBOLKEY);
    view.open();
    ASSERT_TRUE(view.next());
    // The position is kept so the same record can be read again after the view has moved on.
    const std::string first = view.position();
    // The mark is compared only for being equal or different. Reads must leave it alone, and a
    // write through this process or another must change it.
    const std::uint64_t start = PROMPTS().changeMark();
    view.next();
    view.reread(first);
    EXPECT_EQ(PROMPTS().changeMark(), start);  // reading changes nothing
    EXPECT_EQ(TEMPLATE().changeMark(), TEMPLATE().changeMark());

    addPrompt(1, 4, "%s4", "");  // through this process
    const std::uint64_t added = PROMPTS().changeMark();
    EXPECT_NE(added, start);
    // Another program writes every record anew in the reverse order: each row id names
    // another record now.
    ASSERT_EQ(
        test::execOn(PROMPTS().name(),
                     "BEGIN; CREATE TEMP TABLE old AS SELECT * FROM PROMPTS ORDER BY rowid DESC;"
                     "DELETE FROM PROMPTS; INSERT INTO PROMPTS SELECT * FROM old; COMMIT;"),
        0);
    EXPECT_NE(PROMPTS().changeMark(), added);
    // Clearing the buffer makes a wrong read visible: after a refused reread the line number must
    // still be 0.
    PRO.clear();
    // The four records were stored in reverse, so the row that held %s1 now holds %s4. A reread
    // that trusted the row id alone would return that other record, so the mismatch is reported as
    // not found.
    view.reread(first);
    EXPECT_EQ(lastError(), error::RecordNotFound);
    EXPECT_EQ(PRO.LINENUMBER, 0);  // the buffer is left as it was
    // Opening the view again gives positions that fit the new rows, and %s1 can be reread from one
    // of them.
    view.setOrder(key::PRO_PROMPTSYMBOLKEY);
    view.open();
    ASSERT_TRUE(view.next());
    const std::string now = view.position();
    view.next();
    view.reread(now);
    EXPECT_EQ(lastError(), 0);
    EXPECT_EQ(PRO.PROMPTSYMBOL.value(), "%s1");
}

TEST_F(KeyedFileTest, BatchOfBothFilesCommitsTogetherOrNotAtAll) {
    // The two files share one batch that is stored only when each beginBatch has had its endBatch.
    // This keeps prompts and templates in step.
    PROMPTS().beginBatch();
    TEMPLATE().beginBatch();
    PROMPTS().empty();
    TEMPLATE().empty();
    addPrompt(1, 1, "%a", "x");
    TEM.TEMPLATEID = 1;
    TEM.TEMPLATEFILE = "/t/a.tpl";
    TEMPLATE().add();
    PROMPTS().endBatch();
    // Not stored yet: the batch of TEMPLATE is still under way. Closing gives both up.
    PROMPTS().close();
    TEMPLATE().close();
    // The counts are read from the files themselves, not through PROMPTS() or TEMPLATE(), so they
    // show what was really stored.
    EXPECT_EQ(test::queryOn(dir.file("PROMPTS.sqlite"), "SELECT count(*) FROM PROMPTS"), "0");
    EXPECT_EQ(test::queryOn(dir.file("TEMPLATE.sqlite"), "SELECT count(*) FROM TEMPLATE"), "0");
    EXPECT_TRUE(test::catalogueIsSound(dir.path()));

    PROMPTS().open();
    TEMPLATE().open();
    PROMPTS().beginBatch();
    TEMPLATE().beginBatch();
    PROMPTS().empty();
    TEMPLATE().empty();
    for (int i = 1; i <= 100; ++i) addPrompt(1, i, "%s" + std::to_string(i), "n");
    // TEM is not filled again here, and the add stores whatever the buffer holds. The check below
    // only needs one record to be there.
    TEMPLATE().add();
    PROMPTS().endBatch();
    TEMPLATE().endBatch();
    EXPECT_EQ(lastError(), 0);
    EXPECT_EQ(lines(key::PRO_PROMPTNAMEKEY).size(), 100u);
    PROMPTS().close();
    TEMPLATE().close();
    EXPECT_TRUE(test::catalogueIsSound(dir.path()));
    EXPECT_EQ(test::queryOn(dir.file("TEMPLATE.sqlite"), "SELECT count(*) FROM TEMPLATE"), "1");

    // Written by this system: the next open trusts the keys without checking them again.
    const auto stamp = test::queryOn(dir.file("PROMPTS.sqlite"), "PRAGMA user_version");
    PROMPTS().open();
    EXPECT_EQ(lastError(), 0);
    EXPECT_EQ(test::queryOn(dir.file("PROMPTS.sqlite"), "PRAGMA user_version"), stamp);
}

TEST_F(KeyedFileTest, OpenReportsWhatIsWrongWithTheFile) {
    // The file is open from the fixture. A second open is refused but must leave the first one
    // working.
    PROMPTS().open();
    EXPECT_EQ(lastError(), error::AlreadyOpen);
    EXPECT_TRUE(PROMPTS().isOpen());
    // Both are closed so that each case below can open PROMPTS in a directory of its own.
    PROMPTS().close();
    TEMPLATE().close();

    struct Case {
        const char* name;
        std::string setup;  // SQL on the file, or "" for none
        bool remove;
        ErrorCode code;
    };
    // A missing or different key gives KeysInvalid, since keys can be rebuilt from the table. A
    // wrong table, a foreign mark or any extra object gives NotADataFile. In the last case
    // PROMPTSYMBOL lacks the COLLATE NOCASE that the other text columns have, so its values would
    // compare by letter case.
    const Case cases[] = {
        {"sound", "", false, 0},
        {"missing", "", true, error::FileNotFound},
        {"key missing", "DROP INDEX \"PRO:PROMPTSYMBOLKEY\"", false, error::KeysInvalid},
        {"key of another definition",
         "DROP INDEX \"PRO:PROMPTSYMBOLKEY\"; CREATE INDEX \"PRO:PROMPTSYMBOLKEY\" ON PROMPTS "
         "(PROMPTTYPE)",
         false, error::KeysInvalid},
        {"table of another layout", "DROP TABLE PROMPTS; CREATE TABLE PROMPTS (x TEXT)", false,
         error::NotADataFile},
        {"foreign file", "PRAGMA application_id = 1234", false, error::NotADataFile},
        // Anything beside the table and its keys would run or change what adds and reads do.
        {"trigger",
         "CREATE TRIGGER t AFTER INSERT ON PROMPTS BEGIN UPDATE PROMPTS SET PROMPTNAME = ''; END",
         false, error::NotADataFile},
        {"view", "CREATE VIEW v AS SELECT * FROM PROMPTS", false, error::NotADataFile},
        {"another index", "CREATE INDEX extra ON PROMPTS (PROMPTTYPE)", false, error::NotADataFile},
        {"another unique index", "CREATE UNIQUE INDEX extra ON PROMPTS (PROMPTNAME)", false,
         error::NotADataFile},
        {"another table", "CREATE TABLE notes (x)", false, error::NotADataFile},
        {"a column compared with letter case",
         "DROP TABLE PROMPTS; CREATE TABLE \"PROMPTS\" (\"TEMPLATEFILEID\" INTEGER NOT NULL "
         "DEFAULT 0, "
         "\"LINENUMBER\" INTEGER NOT NULL DEFAULT 0, \"PROMPTSYMBOL\" TEXT NOT NULL DEFAULT '', "
         "\"PROMPTNAME\" TEXT NOT NULL DEFAULT '' COLLATE NOCASE, "
         "\"PROMPTTYPE\" TEXT NOT NULL DEFAULT '' COLLATE NOCASE)",
         false, error::NotADataFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case keeps the damage done by one from reaching the next.
        test::TempDir here;
        test::CurrentDir inHere(here.path());
        PROMPTS().create();
        if (c.remove) unlink("PROMPTS.sqlite");
        if (!c.setup.empty()) {
            ASSERT_EQ(test::execOn("PROMPTS.sqlite", c.setup), 0);
        }
        PROMPTS().open();
        EXPECT_EQ(lastError(), c.code);
        EXPECT_EQ(PROMPTS().isOpen(), c.code == 0);
        if (PROMPTS().isOpen()) PROMPTS().close();
        // Only this outcome can be repaired. The rebuild works on the closed file, which must then
        // pass the full check and open without an error.
        if (c.code == error::KeysInvalid) {
            PROMPTS().rebuildKeys();
            EXPECT_EQ(lastError(), 0);
            EXPECT_TRUE(test::storeIsSound("PROMPTS.sqlite", promptsTable()));
            PROMPTS().open();
            EXPECT_EQ(lastError(), 0);
            PROMPTS().close();
        }
    }
}

TEST_F(KeyedFileTest, AbandonedBatchWritesNothingAndRefusesItsLaterWrites) {
    // This record is stored before the batch starts, so it shows whether the old content comes
    // back after the emptying is abandoned.
    addPrompt(1, 7, "%old", "old");
    PROMPTS().beginBatch();
    TEMPLATE().beginBatch();
    PROMPTS().empty();
    addPrompt(1, 1, "%a", "x");
    // Abandoning through one file ends the batch for both, so the later write to TEMPLATE is
    // refused too.
    PROMPTS().abandonBatch();
    EXPECT_EQ(lastError(), 0);
    // Written after the abandon, each of these would be stored by itself onto the old content.
    EXPECT_NE(addPrompt(1, 2, "%b", "y"), 0);
    TEMPLATE().empty();
    EXPECT_NE(lastError(), 0);
    // Each beginBatch still gets its endBatch, and each one reports an error. A caller that checks
    // only at the end therefore learns that nothing was stored.
    PROMPTS().endBatch();
    EXPECT_NE(lastError(), 0);
    TEMPLATE().endBatch();
    EXPECT_NE(lastError(), 0);
    EXPECT_EQ(lines(key::PRO_PROMPTSYMBOLKEY), (std::vector<int>{7}));
    EXPECT_EQ(
        test::queryOn(dir.file("PROMPTS.sqlite"), "SELECT group_concat(LINENUMBER) FROM PROMPTS"),
        "7");

    // The next batch starts afresh; the keys the abandoned emptying had put off are all there.
    PROMPTS().beginBatch();
    EXPECT_EQ(lastError(), 0);
    PROMPTS().empty();
    addPrompt(1, 3, "%c", "z");
    PROMPTS().endBatch();
    EXPECT_EQ(lastError(), 0);
    EXPECT_EQ(lines(key::PRO_PROMPTNAMEKEY), (std::vector<int>{3}));
    PROMPTS().close();
    TEMPLATE().close();
    EXPECT_TRUE(test::catalogueIsSound(dir.path()));
}

TEST_F(KeyedFileTest, ValueOfAnotherStorageClassEndsAReadAsDamage) {
    for (int line = 1; line <= 5; ++line) addPrompt(1, line, "%s" + std::to_string(line), "n");
    // The file is closed while its content is changed from outside, and opened again for each
    // case.
    PROMPTS().close();
    struct Case {
        const char* name;
        const char* damage;
        KeyNumber key;
    };
    // SQLite keeps a value in its own storage class when the column type cannot convert it without
    // loss. So '1x' stays text and 1.5 stays a real number in an INTEGER column, where '1' would
    // simply have become 1.
    const Case cases[] = {
        {"blob symbol", "UPDATE PROMPTS SET PROMPTSYMBOL = x'2573' WHERE LINENUMBER = 3",
         key::PRO_PROMPTSYMBOLKEY},
        {"text template number", "UPDATE PROMPTS SET TEMPLATEFILEID = '1x' WHERE LINENUMBER = 3",
         key::PRO_PROMPTFILESYMBOLKEY},
        {"real template number", "UPDATE PROMPTS SET TEMPLATEFILEID = 1.5 WHERE LINENUMBER = 3",
         key::PRO_PROMPTFILENAMEKEY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // This undoes the damage of the case before, so that only one value is wrong at a time.
        ASSERT_EQ(test::execOn("PROMPTS.sqlite",
                               "UPDATE PROMPTS SET PROMPTSYMBOL = '%s' || LINENUMBER, "
                               "TEMPLATEFILEID = 1"),
                  0);
        ASSERT_EQ(test::execOn("PROMPTS.sqlite", c.damage), 0);
        PROMPTS().open();
        ASSERT_EQ(lastError(), 0);
        for (bool backward : {false, true}) {
            PROMPTS().setOrder(c.key);
            int reads = 0;
            while ((backward ? PROMPTS().previous() : PROMPTS().next()) && reads < 100) ++reads;
            EXPECT_LT(reads, 5);
            EXPECT_EQ(lastError(), error::DriverError);
            EXPECT_NE(driverErrorText().find("PROMPTS.sqlite"), std::string::npos)
                << driverErrorText();
        }
        PROMPTS().close();
    }
}

TEST_F(KeyedFileTest, RebuildFailsWhenTheTableRepeatsAUniqueKey) {
    PROMPTS().close();
    // The unique index has to be dropped first, or it would refuse the second insert: %a and %A
    // are equal when case is ignored.
    test::execOn(
        "PROMPTS.sqlite",
        "DROP INDEX \"PRO:PROMPTFILESYMBOLKEY\"; INSERT INTO PROMPTS VALUES (1, 1, '%a', '', '');"
        "INSERT INTO PROMPTS VALUES (1, 2, '%A', '', '')");
    PROMPTS().rebuildKeys();
    EXPECT_EQ(lastError(), error::DuplicateKey);
    // A failed rebuild must not leave half of its work behind. The index is still missing, so the
    // open gives the same answer as before the attempt.
    PROMPTS().open();
    EXPECT_EQ(lastError(), error::KeysInvalid);  // nothing was changed
}

TEST_F(KeyedFileTest, SharingModesHoldBetweenProcesses) {
    // Both files are closed before the fork, so the child inherits no open file and takes its lock
    // by its own open.
    PROMPTS().close();
    TEMPLATE().close();
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
        PROMPTS().open(0x22);  // read and write, others may only read
        (void)!write(ready[1], lastError() == 0 ? "y" : "n", 1);
        pause();
        // _exit skips the destructors and exit handlers that the child copied from the test
        // program.
        _exit(0);
    }
    char answer = 0;
    ASSERT_EQ(read(ready[0], &answer, 1), 1);
    EXPECT_EQ(answer, 'y');
    PROMPTS().open(0x22);
    EXPECT_EQ(lastError(), error::FileLocked);
    EXPECT_FALSE(PROMPTS().isOpen());
    PROMPTS().open(0x40);  // read only, others may do anything: allowed beside the writer
    EXPECT_EQ(lastError(), 0);
    PROMPTS().close();
    // The kill gives the child no chance to close the file, so its lock can only be released by
    // the end of the process. Waiting for the child makes sure this has happened before the next
    // open.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    PROMPTS().open(0x22);  // the holder is gone
    EXPECT_EQ(lastError(), 0);
    close(ready[0]);
    close(ready[1]);
}

TEST_F(KeyedFileTest, FilesStillOpenAtExitAreClosedAndTheirBatchUndone) {
    // The catalogue's files are statics made before the connection they use; a program that
    // exits with them open closes them from their destructors, after the other statics.
    PROMPTS().close();
    TEMPLATE().close();
    const pid_t child = fork();
    if (child == 0) {
        PROMPTS().open();
        TEMPLATE().open();
        PROMPTS().beginBatch();
        addPrompt(1, 1, "%a", "never stored");
        // std::exit runs the destructors of statics, which is what is tested here, where _exit
        // would skip them. Status 3 tells a failure of the steps above from a clean end.
        std::exit(lastError() == 0 ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The batch was rolled back as the program ended: no journal is left for the next opener
    // to find, and another program reading the file meanwhile sees it as it was.
    EXPECT_NE(access("PROMPTS.sqlite-journal", F_OK), 0);
    EXPECT_EQ(test::queryOn(dir.file("PROMPTS.sqlite"), "SELECT count(*) FROM PROMPTS"), "0");
    PROMPTS().open();
    ASSERT_EQ(lastError(), 0);
    EXPECT_TRUE(lines(key::PRO_PROMPTNAMEKEY).empty());
}

TEST_F(KeyedFileTest, ReadOnlyModeRefusesAdds) {
    PROMPTS().close();
    // The open itself succeeds in this mode, and the refusal comes only with the add.
    PROMPTS().open(0x40);
    ASSERT_EQ(lastError(), 0);
    EXPECT_EQ(addPrompt(1, 1, "%a", ""), error::AccessDenied);
}

TEST_F(KeyedFileTest, RecoverWaitsOnlyForTheNextOpen) {
    PROMPTS().close();
    {
        test::LockHolder holder(dir.file("PROMPTS.sqlite"), 0x22);
        ASSERT_EQ(holder.acquired(), error::NoError);
        // The command itself opens nothing and waits for nothing. It only lets the next open wait
        // for a lock.
        EXPECT_EQ(PROMPTS().send("Recover=10"), "");
        EXPECT_EQ(lastError(), 0);
        // The count is taken before the thread starts, so the first refused attempt is sure to be
        // counted after it.
        const int before = test::lockAttempts();
        ErrorCode opened = error::NoError;
        std::thread opener([&] {
            PROMPTS().open();
            // Each thread has its own last error, so the result must be picked up inside the
            // thread. It is read outside only after the join.
            opened = lastError();
        });
        // The holder lets go once the open has been refused: it is had by waiting.
        test::waitForLockAttempts(before + 1);
        holder.letGo();
        opener.join();
        EXPECT_EQ(opened, error::NoError);
        EXPECT_TRUE(PROMPTS().isOpen());
        PROMPTS().close();
    }
    // The next open tries once and is refused at once.
    test::LockHolder holder(dir.file("PROMPTS.sqlite"), 0x22);
    ASSERT_EQ(holder.acquired(), error::NoError);
    // An unknown command is passed over without an error, and it does not make the next open wait.
    PROMPTS().send("nonsense");
    EXPECT_EQ(lastError(), 0);
    const int before = test::lockAttempts();
    PROMPTS().open();
    EXPECT_EQ(lastError(), error::FileLocked);
    // Exactly one attempt shows that the earlier Recover was used up by the open that followed it.
    EXPECT_EQ(test::lockAttempts() - before, 1);
}

}  // namespace
}  // namespace velloran
