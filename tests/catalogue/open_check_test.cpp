/*
 * Checks how opening a data file turns error codes into retries, message boxes and halts. The
 * first tests run OpenDataFile on a scripted file, which replays chosen error codes and logs the
 * operations asked of it. The later ones open the real catalogue in a temporary directory, after
 * damaging, protecting or locking its SQLite files. In both, a halt arrives as a HaltRequested
 * exception, and the message boxes are recorded and answered from a list set beforehand. Files are
 * created by an open and close before they are tampered with.
 */
#include "catalogue/open_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <thread>

#include "catalogue/catalogue_files.h"
#include "catalogue/tables.h"
#include "platform/error.h"
#include "support/lock_attempts.h"
#include "support/lock_holder.h"
#include "support/messages.h"
#include "support/store_check.h"
#include "support/temp_dir.h"

namespace velloran {
namespace {

using test::HaltRequested;
using test::RecordingMessages;

// A data file whose operations leave the error codes a script gives, recording what was done.
class ScriptedFile final : public DataFile {
public:
    // Each call takes one code from the front of its own script. A script that has run out yields
    // NoError, so an operation with an empty script succeeds.
    std::deque<ErrorCode> opens, creates, rebuilds;
    std::vector<std::string> calls;

    // The mode is logged in decimal, so the default 0x22 appears as "open 34".
    void open(std::uint8_t mode) override {
        calls.push_back("open " + std::to_string(mode));
        next(opens);
    }
    void create() override {
        calls.push_back("create");
        next(creates);
    }
    // This has no script: it always succeeds, and it replaces the error code that the refused open
    // left behind.
    void send(const std::string& command) override {
        calls.push_back("send " + command);
        setError(error::NoError);
    }
    void rebuildKeys() override {
        calls.push_back("rebuild");
        next(rebuilds);
    }
    std::string name() const override { return "PROMPTS.sqlite"; }

private:
    static void next(std::deque<ErrorCode>& script) {
        const ErrorCode code = script.empty() ? error::NoError : script.front();
        if (!script.empty()) script.pop_front();
        // A driver error comes with a text and a code of its own, so it is set through a separate
        // function.
        if (code == error::DriverError) setDriverError("disk I/O error", "10");
        else setError(code);
    }
};

TEST(OpenCheck, EveryOutcomeOfTheFailureTable) {
    struct Case {
        const char* name;
        std::deque<ErrorCode> opens, creates, rebuilds;
        // Three settings differ for a missing file: 1 creates it, another value such as 2 halts
        // with a creation error without trying, and no value at all gives the general access
        // error.
        std::optional<std::uint8_t> create;
        std::deque<int> answers;
        // Compared as a whole, so an additional, absent or reordered operation fails the case.
        std::vector<std::string> calls;
        std::vector<std::string> titles;  // message boxes shown, in order
        const char* halt;                 // nullptr when the check returns
    };
    // For example, opens {32, 2, 0} runs like this: 32 sends "Recover=10" and opens again, 2 then
    // creates the file, and the third open succeeds. A second 32 is not retried but halts. Code 46
    // asks first, and only Yes leads to a rebuild and another open.
    const Case cases[] = {
        {"opens", {0}, {}, {}, 1, {}, {"open 34"}, {}, nullptr},
        {"already open counts as success", {52}, {}, {}, 1, {}, {"open 34"}, {}, nullptr},
        {"recovered",
         {32, 0},
         {},
         {},
         1,
         {},
         {"open 34", "send Recover=10", "open 34"},
         {},
         nullptr},
        {"locked twice",
         {32, 32},
         {},
         {},
         1,
         {},
         {"open 34", "send Recover=10", "open 34"},
         {"File Access Error"},
         "Disk Error"},
        {"recovery leads to a missing file",
         {32, 2, 0},
         {0},
         {},
         1,
         {},
         {"open 34", "send Recover=10", "open 34", "create", "open 34"},
         {},
         nullptr},
        {"missing, created", {2, 0}, {0}, {}, 1, {}, {"open 34", "create", "open 34"}, {}, nullptr},
        {"missing, creation fails",
         {2},
         {5},
         {},
         1,
         {},
         {"open 34", "create"},
         {"File Creation Error"},
         "File Creation Error!"},
        {"missing, created file fails to open",
         {2, 90},
         {0},
         {},
         1,
         {},
         {"open 34", "create", "open 34"},
         {"File Creation Error"},
         "File Creation Error!"},
        {"missing without create",
         {2},
         {},
         {},
         std::nullopt,
         {},
         {"open 34"},
         {"File Access Error"},
         "Disk Error"},
        {"missing with another create value",
         {2},
         {},
         {},
         2,
         {},
         {"open 34"},
         {"File Creation Error"},
         "File Creation Error!"},
        {"not a data file", {47}, {}, {}, 1, {}, {"open 34"}, {"Invalid File"}, "Invalid File!"},
        {"keys rebuilt on Yes",
         {46, 0},
         {},
         {0},
         1,
         {button::Yes},
         {"open 34", "rebuild", "open 34"},
         {"Invalid Key"},
         nullptr},
        {"keys not rebuilt on No",
         {46},
         {},
         {},
         1,
         {button::No},
         {"open 34"},
         {"Invalid Key"},
         "Invalid Key!"},
        {"rebuild fails",
         {46},
         {},
         {40},
         1,
         {button::Yes},
         {"open 34", "rebuild"},
         {"Invalid Key", "Key Rebuild Error"},
         "Error Rebuilding Key!"},
        {"reopen after rebuild fails",
         {46, 90},
         {},
         {0},
         1,
         {button::Yes},
         {"open 34", "rebuild", "open 34"},
         {"Invalid Key", "File Access Error"},
         "Disk Error"},
        {"any other error", {90}, {}, {}, 1, {}, {"open 34"}, {"File Access Error"}, "Disk Error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingMessages messages;
        messages.answers = c.answers;
        ScriptedFile file;
        file.opens = c.opens;
        file.creates = c.creates;
        file.rebuilds = c.rebuilds;
        const char* halted = nullptr;
        // The text is copied out here because the exception ends with its handler, while halted
        // goes on pointing into the copy.
        std::string haltText;
        try {
            OpenDataFile(file, c.create);
        } catch (const HaltRequested& halt) {
            haltText = halt.text;
            halted = haltText.c_str();
            // Whatever the reason for the halt, the program must not report success.
            EXPECT_NE(halt.exitCode, 0);
        }
        EXPECT_EQ(file.calls, c.calls);
        std::vector<std::string> titles;
        for (const auto& shown : messages.shown) titles.push_back(shown.title);
        EXPECT_EQ(titles, c.titles);
        // Here halted tells a normal return from a halt; with a halt expected, a normal return
        // fails as well, since the text is then empty.
        if (c.halt == nullptr) {
            EXPECT_EQ(halted, nullptr) << haltText;
        } else {
            EXPECT_EQ(haltText, c.halt);
        }
    }
}

TEST(OpenCheck, ModeDefaultsToReadWriteDenyWrite) {
    RecordingMessages messages;
    ScriptedFile file;
    // A mode that is given reaches the file unchanged: 0x40 is 64. Without one, 34 is 0x22.
    OpenDataFile(file, 1, 0x40);
    OpenDataFile(file, 1);
    EXPECT_EQ(file.calls, (std::vector<std::string>{"open 64", "open 34"}));
}

// The open check on the real data files.
class CatalogueOpen : public ::testing::Test {
protected:
    // The order of these members matters: the directory must exist before cd enters it, and cd is
    // destroyed before the directory is.
    test::TempDir dir;
    test::CurrentDir cd{dir.path()};
    RecordingMessages messages;
    std::int32_t mark = 0;

    // This also runs after tests that closed the catalogue themselves or whose open halted, so
    // closing has to cope with a mark that holds nothing open.
    void TearDown() override { closeCatalogue(mark); }

    // Returns the halt's text, or an empty string when the open succeeded. In that case the
    // catalogue stays open under mark, and the caller closes it before touching the files.
    std::string haltOfOpen() {
        try {
            openCatalogue(mark);
        } catch (const HaltRequested& halt) {
            return halt.text;
        }
        return "";
    }
    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        for (const auto& shown : messages.shown) out.push_back(shown.title);
        return out;
    }
};

TEST_F(CatalogueOpen, MissingFilesAreCreatedSilently) {
    EXPECT_EQ(haltOfOpen(), "");
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_TRUE(test::catalogueIsSound(dir.path()));
    EXPECT_EQ(promptsUseCount(), 1);
    EXPECT_EQ(templateUseCount(), 1);
}

// Each window has its own mark, while the files and their use counts are shared. Closing the first
// of two lowers the count from 2 to 1 and leaves both tables open; only the second close shuts
// them.
TEST_F(CatalogueOpen, SecondWindowOnlyCountsAndLastOneCloses) {
    openCatalogue(mark);
    std::int32_t second = 0;
    openCatalogue(second);
    EXPECT_EQ(promptsUseCount(), 2);
    closeCatalogue(mark);
    EXPECT_TRUE(PROMPTS().isOpen());
    EXPECT_TRUE(TEMPLATE().isOpen());
    closeCatalogue(second);
    EXPECT_FALSE(PROMPTS().isOpen());
    EXPECT_FALSE(TEMPLATE().isOpen());
    std::int32_t never = 0;
    closeCatalogue(never);  // a window that never opened its files leaves the counts alone
    EXPECT_EQ(promptsUseCount(), 0);
}

// A file that exists but cannot be used is refused, never replaced. That holds even for a
// zero-length one, in contrast to a missing file, which is created without a message.
TEST_F(CatalogueOpen, DamagedFilesGetTheirWarnings) {
    struct Case {
        const char* name;
        void (*damage)(const test::TempDir&);
        const char* title;
        const char* halt;
    };
    const Case cases[] = {
        {"garbage",
         [](const test::TempDir& d) { d.write("PROMPTS.sqlite", "this is no database\n"); },
         "Invalid File", "Invalid File!"},
        {"zero-length", [](const test::TempDir& d) { d.write("PROMPTS.sqlite", ""); },
         "Invalid File", "Invalid File!"},
        {"a directory in its place",
         [](const test::TempDir& d) {
             std::filesystem::create_directory(d.file("PROMPTS.sqlite"));
         },
         "Invalid File", "Invalid File!"},
        {"another schema",
         [](const test::TempDir& d) {
             test::execOn(d.file("PROMPTS.sqlite"),
                          "CREATE TABLE other(x); INSERT INTO other VALUES(1)");
         },
         "Invalid File", "Invalid File!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case works in a fresh directory, so the damage of one does not reach the next. The
        // recorded messages belong to the fixture and are cleared by hand.
        test::TempDir here;
        test::CurrentDir inHere(here.path());
        messages.shown.clear();
        c.damage(here);
        EXPECT_EQ(haltOfOpen(), c.halt);
        // Stops the test on a mismatch, because the next line reads the first message.
        ASSERT_EQ(titles(), std::vector<std::string>{c.title});
        EXPECT_NE(messages.shown[0].text.find("PROMPTS.sqlite"), std::string::npos);
    }
}

TEST_F(CatalogueOpen, DroppedKeyIsRebuiltOnYesOnly) {
    // Opening and closing once creates the files, so that there is a key to drop.
    openCatalogue(mark);
    closeCatalogue(mark);
    test::execOn(dir.file("PROMPTS.sqlite"), "DROP INDEX \"PRO:PROMPTNAMEKEY\"");

    // Answering No halts and leaves the file as it is, which is why the second open below meets
    // the same missing key.
    messages.answers = {button::No};
    EXPECT_EQ(haltOfOpen(), "Invalid Key!");
    EXPECT_EQ(titles(), std::vector<std::string>{"Invalid Key"});

    messages.shown.clear();
    messages.answers = {button::Yes};
    EXPECT_EQ(haltOfOpen(), "");
    EXPECT_EQ(titles(), std::vector<std::string>{"Invalid Key"});
    closeCatalogue(mark);
    EXPECT_TRUE(test::catalogueIsSound(dir.path()));
}

// Both keys are still present here, so looking for their names would find nothing wrong; the open
// has to compare their contents with the table.
TEST_F(CatalogueOpen, KeyDisagreeingWithTableIsFoundAndRebuilt) {
    openCatalogue(mark);
    for (int i = 1; i <= 50; ++i) {
        PRO.TEMPLATEFILEID = 1;
        PRO.LINENUMBER = i;
        PRO.PROMPTSYMBOL = "%S" + std::to_string(i);
        // Names count down from 99 to 50 while the symbols count up from 1, so the two keys hold
        // different entries and a swap can be noticed.
        PRO.PROMPTNAME = "Name " + std::to_string(100 - i);
        PROMPTS().add();
    }
    closeCatalogue(mark);
    // Swap the pages of two keys of the same shape: each now holds the other's entries.
    const auto path = dir.file("PROMPTS.sqlite");
    // The root page is where SQLite finds an index, so exchanging the two numbers exchanges the
    // contents without touching any entry.
    const auto nameRoot =
        test::queryOn(path, "SELECT rootpage FROM sqlite_schema WHERE name = 'PRO:PROMPTNAMEKEY'");
    const auto symbolRoot = test::queryOn(
        path, "SELECT rootpage FROM sqlite_schema WHERE name = 'PRO:PROMPTSYMBOLKEY'");
    // SQLite refuses changes to its schema table unless writable_schema is on. Both numbers were
    // read beforehand, so one statement can swap them.
    ASSERT_EQ(
        test::execOn(path,
                     "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET rootpage = CASE name "
                     "WHEN 'PRO:PROMPTNAMEKEY' THEN " +
                         symbolRoot + " ELSE " + nameRoot +
                         " END WHERE name IN ('PRO:PROMPTNAMEKEY', 'PRO:PROMPTSYMBOLKEY')"),
        0);
    messages.answers = {button::Yes};
    EXPECT_EQ(haltOfOpen(), "");
    EXPECT_EQ(titles(), std::vector<std::string>{"Invalid Key"});
    closeCatalogue(mark);
    EXPECT_TRUE(test::catalogueIsSound(dir.path()));
    // The rebuild must renew the keys alone and keep all 50 records.
    EXPECT_EQ(test::queryOn(path, "SELECT count(*) FROM PROMPTS"), "50");
}

TEST_F(CatalogueOpen, ReadOnlyFileCannotBeOpenedForWriting) {
    // File permissions do not hold root back, so the open would succeed and the test would fail
    // for no good reason.
    if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
    openCatalogue(mark);
    closeCatalogue(mark);
    chmod(dir.file("PROMPTS.sqlite").c_str(), 0444);
    EXPECT_EQ(haltOfOpen(), "Disk Error");
    ASSERT_EQ(titles(), std::vector<std::string>{"File Access Error"});
    EXPECT_EQ(messages.shown[0].text,
              "File (PROMPTS.sqlite) could not be opened.  Error: Access Denied (5).");
}

TEST_F(CatalogueOpen, FileHeldByAnotherProgramIsWaitedForOnce) {
    openCatalogue(mark);
    closeCatalogue(mark);
    // The holder takes the file in the same mode, 0x22, that the catalogue opens it with.
    test::LockHolder holder(dir.file("PROMPTS.sqlite"), 0x22);
    ASSERT_EQ(holder.acquired(), error::NoError);
    // The counter is only compared with its value at this point, so attempts made earlier do not
    // matter.
    const int before = test::lockAttempts();
    // Differs from the empty string that means success, so a result that was never assigned cannot
    // pass.
    std::string halt = "not run";
    // The open blocks while it waits for the lock, so it runs on its own thread and leaves this
    // one free to release the holder.
    std::thread opener([&] { halt = haltOfOpen(); });
    // Refused once as it is, then once more while "Recover=10" has it wait: only then does
    // the other program let go.
    test::waitForLockAttempts(before + 2);
    holder.letGo();
    // The result is written by the other thread and may be read only after the join.
    opener.join();
    EXPECT_EQ(halt, "");
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(promptsUseCount(), 1);
}

// The holder keeps its lock for the whole test, so the wait runs out and the second refusal halts
// with code 32 in the message.
TEST_F(CatalogueOpen, FileHeldTooLongGivesDiskError) {
    openCatalogue(mark);
    closeCatalogue(mark);
    test::LockHolder holder(dir.file("PROMPTS.sqlite"), 0x22);
    // Without the lock in place the open would simply succeed, so the test stops here if it was
    // not obtained.
    ASSERT_EQ(holder.acquired(), error::NoError);
    const int before = test::lockAttempts();
    EXPECT_EQ(haltOfOpen(), "Disk Error");
    ASSERT_EQ(titles(), std::vector<std::string>{"File Access Error"});
    EXPECT_NE(messages.shown[0].text.find("(32)"), std::string::npos);
    // Refused as it is, then tried again and again for the time "Recover=10" gave it.
    EXPECT_GE(test::lockAttempts() - before, 3);
}

}  // namespace
}  // namespace velloran
