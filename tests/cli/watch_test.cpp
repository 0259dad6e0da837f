// Runs `velloran-catalogue import --watch` as a child process: it imports at the start and again
// after the template files change, goes on after an import that cannot be stored, and ends on
// a signal with the catalogue whole, or when its directory goes away.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/cli_process.h"
#include "support/store_check.h"
#include "support/temp_dir.h"

namespace velloran {
namespace {

namespace fs = std::filesystem;
using test::CliProcess;
using test::TempDir;

// An upper bound for each wait on a child process, so that a watch that hangs fails the test
// instead of blocking it.
constexpr auto Limit = std::chrono::seconds(30);
// Part of the line that reports an import; counting it gives the number of imports reported.
constexpr const char* Summary = " files listed, ";
constexpr const char* NotStored = "the import was not stored, the old catalogue stays";

// The catalogue directory starts empty and the template directory holds one file. Nothing is
// imported here, so what a listing shows comes from the watch under test.
class WatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(test::cliPath().empty());
        fs::create_directories(cat_);
        dir_.write("tpl/a.tpl", "#TEMPLATE(A,'Alpha')\n#PROMPT('First',@s20),%One\n");
    }
    // The catalogue's listing, as the templates or prompts command prints it.
    std::string listing(const std::string& command) {
        // Runs as a second process while the watch may still be going, so it sees what is stored
        // on disk. The check is an EXPECT because ASSERT cannot be used in a function that returns
        // a value.
        const auto r = test::runCli({"-C", cat_, command}, dir_.path());
        EXPECT_EQ(r.status, 0) << r;
        return r.out;
    }
    std::vector<std::string> args() const { return {"-C", cat_, "import", "--watch", tpl_}; }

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

TEST_F(WatchTest, AnImportThatCannotBeStoredIsToldAndTheWatchGoesOn) {
    // A file-size limit the small catalogue fits in and a large one does not.
    test::CliSetup setup;
    // 262144 bytes. Each of the 20000 prompt lines below takes at least 51 bytes, so big.tpl alone
    // is over a million.
    setup.fileSizeLimit = 256 * 1024;
    CliProcess watch(args(), dir_.path(), setup);
    ASSERT_TRUE(watch.waitForErrLines(1, Limit)) << watch.errSoFar();
    // Taken before the big file appears, to compare with after the failed import.
    const std::string before = listing("prompts");

    std::string big = "#TEMPLATE(Big,'Big')\n";
    for (int i = 0; i < 20000; ++i) {
        big += "#PROMPT('A prompt of the big template " + std::to_string(i) + "',@s40),%P" +
               std::to_string(i) + "\n";
    }
    dir_.write("tpl/big.tpl", big);
    // From one line to three: the failed import adds two, and just one of them says that it was
    // not stored.
    ASSERT_TRUE(watch.waitForErrLines(3, Limit)) << watch.errSoFar();
    EXPECT_EQ(count(watch.errSoFar(), NotStored), 1u) << watch.errSoFar();
    EXPECT_EQ(listing("prompts"), before);

    // The big file has to go first, or the next import would not fit either. Only one more line is
    // awaited, and the listing after it must already have b.tpl.
    fs::remove(tpl_ + "/big.tpl");
    dir_.write("tpl/b.tpl", "#TEMPLATE(B,'Beta')\n");
    ASSERT_TRUE(watch.waitForErrLines(4, Limit)) << watch.errSoFar();
    EXPECT_NE(listing("templates").find("/b.tpl\tBeta\n"), std::string::npos);

    watch.kill(SIGTERM);
    const auto r = watch.wait(Limit);
    EXPECT_EQ(r.status, 0) << r;
    // Still one, so the import after the failure was stored.
    EXPECT_EQ(count(r.err, NotStored), 1u) << r;
    EXPECT_TRUE(test::catalogueIsSound(cat_));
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
