// Runs `velloran-catalogue import --watch` as a child process: it imports at the start and again
// after the template files change, goes on after an import that cannot be stored, and ends on
// a signal with the catalogue whole, or when its directory goes away.
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/watch.h"
#include "platform/share_lock.h"
#include "support/cli_process.h"
#include "support/lock_holder.h"
#include "support/store_check.h"
#include "support/temp_dir.h"

namespace velloran {
namespace {

namespace fs = std::filesystem;
using test::CliProcess;
using test::TempDir;

constexpr auto Limit = std::chrono::seconds(30);
constexpr const char* Summary = " listed, ";  // in the summary line, whatever the count
constexpr const char* NotStored = "the import was not stored, the old catalogue stays";

class WatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(test::cliPath().empty());
        fs::create_directories(cat_);
        dir_.write("tpl/a.tpl", "#TEMPLATE(A,'Alpha')\n#PROMPT('First',@s20),%One\n");
    }
    // The catalogue's listing, as the templates or prompts command prints it.
    std::string listing(const std::string& command) {
        const auto r = test::runCli({"-C", cat_, command}, dir_.path());
        EXPECT_EQ(r.status, 0) << r;
        return r.out;
    }
    std::vector<std::string> args() const { return {"-C", cat_, "import", "--watch", tpl_}; }
    // Adds b.tpl and returns once the watch's import of it is under way: it has opened the
    // data file.
    void addTemplateAndWaitForTheImport() {
        const int opens = inotify_init1(IN_CLOEXEC);
        ASSERT_GE(opens, 0);
        ASSERT_GE(inotify_add_watch(opens, (cat_ + "/PROMPTS.sqlite").c_str(), IN_OPEN), 0);
        dir_.write("tpl/b.tpl", "#TEMPLATE(B,'Beta')\n");
        pollfd ready{opens, POLLIN, 0};
        const int waited = poll(&ready, 1, static_cast<int>(Limit / std::chrono::milliseconds(1)));
        close(opens);
        ASSERT_EQ(waited, 1);
    }

    TempDir dir_;
    // Both paths are built from dir_, which must stay declared before them.
    const std::string tpl_ = dir_.path() + "/tpl";
    const std::string cat_ = dir_.path() + "/cat";
};

// Counts overlapping matches too, since the search goes on one character after each hit: "aa" is
// found twice in "aaa".
std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The lines of a text, without their line feeds.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (auto at = text.find('\n'); at != std::string::npos; at = text.find('\n', from)) {
        out.push_back(text.substr(from, at - from));
        from = at + 1;
    }
    return out;
}

class WatchSignal : public WatchTest, public ::testing::WithParamInterface<int> {};

// The test keeps in step with the child by the total of its error lines. Each change is made only
// after the previous import was reported, so the number waited for goes up by one per step.
TEST_P(WatchSignal, ImportsAgainAfterEachChangeAndEndsCleanlyOnTheSignal) {
    CliProcess watch(args(), dir_.path());
    // Without this wait the listing could run before the first import is stored.
    ASSERT_TRUE(watch.waitForErrLines(1, Limit)) << watch.errSoFar();
    EXPECT_EQ(listing("templates"),
              "TEMPLATEID\tTEMPLATEFILE\tTEMPLATENAME\n1\t" + tpl_ + "/a.tpl\tAlpha\n");

    // A new file.
    dir_.write("tpl/b.tpl", "#TEMPLATE(B,'Beta')\n");
    ASSERT_TRUE(watch.waitForErrLines(2, Limit)) << watch.errSoFar();
    EXPECT_NE(listing("templates").find("/b.tpl\tBeta\n"), std::string::npos);

    // A file written anew: its prompt changes.
    dir_.write("tpl/a.tpl", "#TEMPLATE(A,'Alpha')\n\n#PROMPT('Second',@s20),%Two\n");
    ASSERT_TRUE(watch.waitForErrLines(3, Limit)) << watch.errSoFar();
    EXPECT_EQ(listing("prompts"),
              "TEMPLATEFILEID\tLINENUMBER\tPROMPTSYMBOL\tPROMPTNAME\tPROMPTTYPE\n"
              "1\t3\t%Two\tSecond\t@s20\n");

    // A file moved out of the directory, and one moved in under a template's name.
    fs::rename(tpl_ + "/b.tpl", dir_.file("b.tpl"));
    ASSERT_TRUE(watch.waitForErrLines(4, Limit)) << watch.errSoFar();
    EXPECT_EQ(listing("templates").find("/b.tpl"), std::string::npos);
    // Written outside the watched directory first, so that the file arrives there complete, by a
    // rename alone. The upper-case extension must still count as a template.
    dir_.write("c.txt", "#TEMPLATE(C,'Gamma')\n");
    fs::rename(dir_.file("c.txt"), tpl_ + "/c.TPL");
    ASSERT_TRUE(watch.waitForErrLines(5, Limit)) << watch.errSoFar();
    EXPECT_NE(listing("templates").find("/c.TPL\tGamma\n"), std::string::npos);

    watch.kill(GetParam());
    const auto r = watch.wait(Limit);
    EXPECT_EQ(r.status, 0) << r;
    // Five imports: the first one, b.tpl added, a.tpl rewritten, b.tpl moved out and c.TPL moved
    // in. With five lines in all, the signal itself adds no message.
    EXPECT_EQ(count(r.err, Summary), 5u) << r;
    EXPECT_EQ(static_cast<std::size_t>(std::count(r.err.begin(), r.err.end(), '\n')), 5u) << r;
    EXPECT_TRUE(test::catalogueIsSound(cat_));
}

INSTANTIATE_TEST_SUITE_P(Signals, WatchSignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP));

// A full disk (a file-size limit the small catalogue fits in and a large one does not) may pass:
// the import is tried again after 1 s, then 2 s, …; a change starts the back-off anew after the
// quiet moment, and once an import is stored no more are tried.
TEST_F(WatchTest, AnImportThatMayPassIsTriedAgainAfterABackOff) {
    test::CliSetup setup;
    setup.fileSizeLimit = 256 * 1024;
    CliProcess watch(args(), dir_.path(), setup);
    ASSERT_TRUE(watch.waitForErrLines(1, Limit)) << watch.errSoFar();
    const std::string before = listing("prompts");

    std::string big = "#TEMPLATE(Big,'Big')\n";
    for (int i = 0; i < 20000; ++i) {
        big += "#PROMPT('A prompt of the big template " + std::to_string(i) + "',@s40),%P" +
               std::to_string(i) + "\n";
    }
    dir_.write("tpl/big.tpl", big);
    // Each import that is not stored writes its summary, its reason and when it is tried again.
    ASSERT_TRUE(watch.waitForErrLines(7, Limit)) << watch.errSoFar();
    auto lines = splitLines(watch.errSoFar());
    EXPECT_NE(lines[2].find(NotStored), std::string::npos) << watch.errSoFar();
    EXPECT_EQ(lines[3], "velloran-catalogue: trying the import again in 1 s");
    EXPECT_NE(lines[5].find(NotStored), std::string::npos) << watch.errSoFar();
    EXPECT_EQ(lines[6], "velloran-catalogue: trying the import again in 2 s");
    EXPECT_EQ(listing("prompts"), before);

    // A change within the 2 s: imported after the quiet moment, and the back-off starts anew.
    dir_.write("tpl/b.tpl", "#TEMPLATE(B,'Beta')\n");
    ASSERT_TRUE(watch.waitForErrLines(10, Limit)) << watch.errSoFar();
    lines = splitLines(watch.errSoFar());
    EXPECT_NE(lines[8].find(NotStored), std::string::npos) << watch.errSoFar();
    EXPECT_EQ(lines[9], "velloran-catalogue: trying the import again in 1 s");

    fs::remove(tpl_ + "/big.tpl");
    ASSERT_TRUE(watch.waitForErrLines(11, Limit)) << watch.errSoFar();
    EXPECT_NE(listing("templates").find("/b.tpl\tBeta\n"), std::string::npos);

    watch.kill(SIGTERM);
    const auto r = watch.wait(Limit);
    EXPECT_EQ(r.status, 0) << r;
    lines = splitLines(r.err);
    ASSERT_EQ(lines.size(), 11u) << "tried again after it was stored: " << r;
    EXPECT_EQ(lines[10], "velloran-catalogue: 2 files listed, 2 templates recorded, 1 prompt "
                         "recorded, 0 files skipped");
    EXPECT_EQ(count(r.err, NotStored), 3u) << r;
    EXPECT_TRUE(test::catalogueIsSound(cat_));
}

// A browse window's hold on the files passes once the window is closed: the import that waited
// for it in vain is told, the watch goes on, and the retry stores the import.
TEST_F(WatchTest, AnImportKeptOutByAnotherProgramsLockIsStoredOnceItLetsGo) {
    CliProcess watch(args(), dir_.path());
    ASSERT_TRUE(watch.waitForErrLines(1, Limit)) << watch.errSoFar();
    test::LockHolder browse(cat_ + "/PROMPTS.sqlite", open_mode::Default);
    ASSERT_EQ(browse.acquired(), 0);
    dir_.write("tpl/b.tpl", "#TEMPLATE(B,'Beta')\n");
    ASSERT_TRUE(watch.waitForErrLines(4, Limit)) << watch.errSoFar();
    auto lines = splitLines(watch.errSoFar());
    EXPECT_NE(lines[1].find("File Access Error: "), std::string::npos) << watch.errSoFar();
    EXPECT_NE(lines[2].find("through the ten-second wait"), std::string::npos);
    EXPECT_EQ(lines[3], "velloran-catalogue: trying the import again in 1 s");

    browse.letGo();
    ASSERT_TRUE(watch.waitForErrLines(5, Limit)) << watch.errSoFar();
    EXPECT_NE(splitLines(watch.errSoFar())[4].find("2 files listed, 2 templates recorded"),
              std::string::npos)
        << watch.errSoFar();
    EXPECT_NE(listing("templates").find("/b.tpl\tBeta\n"), std::string::npos);
    watch.kill(SIGTERM);
    const auto r = watch.wait(Limit);
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_TRUE(test::catalogueIsSound(cat_));
}

// A data file that is no data file stays so until someone mends it: said once, and the next
// import is the one after the next change.
TEST_F(WatchTest, AnImportThatCannotPassIsToldOnceAndWaitsForTheNextChange) {
    CliProcess watch(args(), dir_.path());
    ASSERT_TRUE(watch.waitForErrLines(1, Limit)) << watch.errSoFar();
    dir_.write("cat/PROMPTS.sqlite", "not a database, just some text\n");
    dir_.write("tpl/b.tpl", "#TEMPLATE(B,'Beta')\n");
    ASSERT_TRUE(watch.waitForErrLines(4, Limit)) << watch.errSoFar();
    auto lines = splitLines(watch.errSoFar());
    EXPECT_NE(lines[1].find("Invalid File: "), std::string::npos) << watch.errSoFar();
    EXPECT_EQ(lines[3], "velloran-catalogue: the import is tried again once the template files "
                        "change");

    // Mended: a new catalogue is made by the import after the next change.
    fs::remove(cat_ + "/PROMPTS.sqlite");
    fs::remove(cat_ + "/TEMPLATE.sqlite");
    dir_.write("tpl/c.tpl", "#TEMPLATE(C,'Gamma')\n");
    ASSERT_TRUE(watch.waitForErrLines(5, Limit)) << watch.errSoFar();
    EXPECT_NE(listing("templates").find("/c.tpl\tGamma\n"), std::string::npos);
    watch.kill(SIGTERM);
    const auto r = watch.wait(Limit);
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_EQ(count(r.err, "Invalid File: "), 1u) << r;
    EXPECT_EQ(count(r.err, "trying the import again"), 0u) << r;
}

// A stop while an import runs (here: waits for a browse window's hold) comes after it: the
// import is stored and the watch ends with status 0, not killed by the signal amid it.
TEST_F(WatchTest, ASignalWaitsForTheRunningImport) {
    CliProcess watch(args(), dir_.path());
    ASSERT_TRUE(watch.waitForErrLines(1, Limit)) << watch.errSoFar();
    test::LockHolder browse(cat_ + "/PROMPTS.sqlite", open_mode::Default);
    ASSERT_EQ(browse.acquired(), 0);
    ASSERT_NO_FATAL_FAILURE(addTemplateAndWaitForTheImport());

    watch.kill(SIGTERM);
    browse.letGo();
    const auto r = watch.wait(Limit);
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_EQ(r.signal, 0) << r;
    const auto lines = splitLines(r.err);
    ASSERT_EQ(lines.size(), 2u) << r;
    EXPECT_NE(lines[1].find("2 files listed, 2 templates recorded"), std::string::npos) << r;
    EXPECT_NE(listing("templates").find("/b.tpl\tBeta\n"), std::string::npos);
    EXPECT_TRUE(test::catalogueIsSound(cat_));
}

// An import whose process is killed (as the system does when memory runs short) is told with
// its signal, and the watch goes on with the catalogue whole.
TEST_F(WatchTest, AnImportKilledAmidItIsToldAndTheWatchGoesOn) {
    CliProcess watch(args(), dir_.path());
    ASSERT_TRUE(watch.waitForErrLines(1, Limit)) << watch.errSoFar();
    const std::string before = listing("templates");
    test::LockHolder browse(cat_ + "/PROMPTS.sqlite", open_mode::Default);
    ASSERT_EQ(browse.acquired(), 0);
    ASSERT_NO_FATAL_FAILURE(addTemplateAndWaitForTheImport());

    // The import waits for the holder in a process of its own, the watch's only child.
    const std::string self = std::to_string(watch.pid());
    const std::string children = test::readFile("/proc/" + self + "/task/" + self + "/children");
    const pid_t import = static_cast<pid_t>(std::stol(children));
    ASSERT_EQ(kill(import, SIGKILL), 0);
    ASSERT_TRUE(watch.waitForErrLines(3, Limit)) << watch.errSoFar();
    const auto lines = splitLines(watch.errSoFar());
    EXPECT_EQ(lines[1], "velloran-catalogue: the import was ended by signal 9 (Killed); the "
                        "catalogue holds this import or the one before, whole");
    EXPECT_EQ(lines[2], "velloran-catalogue: the import is tried again once the template files "
                        "change");
    browse.letGo();
    EXPECT_EQ(listing("templates"), before);
    EXPECT_TRUE(test::catalogueIsSound(cat_));

    watch.kill(SIGTERM);
    const auto r = watch.wait(Limit);
    EXPECT_EQ(r.status, 0) << r;
}

TEST(RetryDelays, DoubleFromTheFirstToTheLongestAndStartAnew) {
    using std::chrono::seconds;
    cli::RetryDelays delays;
    std::vector<long long> waits;
    for (int i = 0; i < 8; ++i) waits.push_back(delays.next() / std::chrono::milliseconds(1));
    EXPECT_EQ(waits, (std::vector<long long>{1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000}));
    delays.restart();
    EXPECT_EQ(delays.next(), seconds(1));
    cli::RetryDelays quick(std::chrono::milliseconds(20), std::chrono::milliseconds(50));
    EXPECT_EQ(quick.next().count(), 20);
    EXPECT_EQ(quick.next().count(), 40);
    EXPECT_EQ(quick.next().count(), 50);
}

// No signal is sent here: the watch has to end by itself, with status 1 rather than the 0 of a
// signal. The last catalogue stays, so a vanished directory is not imported as an empty one.
TEST_F(WatchTest, EndsWhenTheDirectoryIsRemoved) {
    CliProcess watch(args(), dir_.path());
    ASSERT_TRUE(watch.waitForErrLines(1, Limit)) << watch.errSoFar();
    fs::remove_all(tpl_);
    const auto r = watch.wait(Limit);
    EXPECT_EQ(r.status, 1) << r;
    EXPECT_NE(r.err.find("was removed or moved away; the watch ends"), std::string::npos) << r;
    EXPECT_NE(listing("templates").find("/a.tpl\tAlpha\n"), std::string::npos);
}

TEST_F(WatchTest, ADirectoryThatCannotBeImportedIsNotWatched) {
    for (const auto& command : std::vector<std::vector<std::string>>{
             {"-C", cat_, "import", "--watch", dir_.file("nothing")},
         }) {
        // The limit matters here, as a watch started by mistake would not end by itself.
        const auto r = test::runCli(command, dir_.path(), Limit);
        EXPECT_EQ(r.status, 1) << r;
        EXPECT_NE(r.err.find("no such directory"), std::string::npos) << r;
    }
    // Wrong usage gives status 2, unlike the 1 for a missing directory: --watch with another
    // command, before the command, or with a value.
    for (const auto& command :
         std::vector<std::vector<std::string>>{{"templates", "--watch"},
                                               {"--watch", "import", "tpl"},
                                               {"import", "--watch=1", "tpl"}}) {
        const auto r = test::runCli(command, dir_.path(), Limit);
        EXPECT_EQ(r.status, 2) << r;
        EXPECT_NE(r.err.find("--watch"), std::string::npos) << r;
    }
}

}  // namespace
}  // namespace velloran
