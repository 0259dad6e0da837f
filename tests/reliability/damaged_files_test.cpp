// Real damage done to the catalogue's data files, and what the command-line companion does with
// each: its standard warning (title and halt text on stderr, exit status 1), a key rebuild on
// consent, or a clean open. Never a crash, never a hang, never a wrong catalogue shown as right.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/share_lock.h"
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

// Overwrites `count` bytes at `offset` with bytes from a fixed seed.
void scribble(const std::string& path, std::size_t offset, std::size_t count, unsigned seed) {
    std::string bytes = test::readFile(path);
    std::mt19937 rng(seed);
    for (std::size_t i = offset; i < offset + count && i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(rng() & 0xFF);
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

// The page in the middle of the leaf pages of `btree` (a table or a key's index).
void randomPageOf(const std::string& path, const std::string& btree) {
    const auto pageSize = std::stoul(test::queryOn(path, "PRAGMA page_size"));
    const std::string leaves = "FROM dbstat WHERE name = '" + btree + "' AND pagetype = 'leaf'";
    const auto page = test::queryOn(path, "SELECT pageno " + leaves + " ORDER BY pageno LIMIT 1 " +
                                              "OFFSET (SELECT count(*) / 2 " + leaves + ")");
    ASSERT_FALSE(page.empty()) << btree << " has no leaf pages in " << path;
    scribble(path, (std::stoul(page) - 1) * pageSize, pageSize, 7);
}

void swapKeyPages(const std::string& path, const std::string& a, const std::string& b) {
    const auto rootOf = [&](const std::string& name) {
        return test::queryOn(path,
                             "SELECT rootpage FROM sqlite_schema WHERE name = '" + name + "'");
    };
    const auto rootA = rootOf(a), rootB = rootOf(b);
    ASSERT_EQ(test::execOn(path, "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET rootpage = "
                                 "CASE name WHEN '" +
                                     a + "' THEN " + rootB + " ELSE " + rootA +
                                     " END WHERE name IN ('" + a + "', '" + b + "')"),
              0);
}

void replaceWithDatabase(const std::string& path, const std::string& sql) {
    fs::remove(path);
    ASSERT_EQ(test::execOn(path, sql), 0);
}

// What a run of the program must give.
struct Outcome {
    enum Kind {
        Warning,   // exit status 1; the warning's title and text on stderr, its halt text last
        Reported,  // exit status 0 with the right result, or a failure said on stderr
    } kind;
    const char* title = nullptr;
    const char* text = nullptr;
    const char* halt = nullptr;
};

Outcome warning(const char* title, const char* text, const char* halt) {
    return {Outcome::Warning, title, text, halt};
}
const Outcome reported{Outcome::Reported};

// Checks a warning's run: status 1, "Title: …text…" on stderr, and neither the desktop
// program's halt text nor its "Press OK".
void expectWarning(const CliResult& run, const Outcome& want) {
    EXPECT_EQ(run.status, 1) << run;
    EXPECT_NE(run.err.find(std::string(want.title) + ": "), std::string::npos) << run;
    EXPECT_NE(run.err.find(want.text), std::string::npos) << run;
    EXPECT_EQ(run.err.find("velloran-catalogue: " + std::string(want.halt) + "\n"),
              std::string::npos)
        << run;
    EXPECT_EQ(run.err.find("Press OK"), std::string::npos) << run;
    EXPECT_EQ(run.out, "") << "nothing is listed after a warning that ends the program";
}

class DamagedFiles : public test::OldAndNewCatalogues {
protected:
    // Two sets of templates and the catalogue of each, imported cleanly once for the suite.
    static void SetUpTestSuite() { makeSets(40, 300, 50, 200); }

    static CliResult importNew(const std::string& cat,
                               std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        return test::runCli({"-C", cat, "import", root_->file("new")}, cat, limit);
    }
    static void expectNoCrashOrHang(const CliResult& run) {
        EXPECT_FALSE(run.timedOut) << run;
        EXPECT_EQ(run.signal, 0) << run;
    }
    // A listing that exits with 0 lists the catalogue right: the reference's output.
    static void expectListingRightOrReported(const Listing& listing, const Listing& reference) {
        for (std::size_t i = 0; i < listing.runs.size(); ++i) {
            const auto& run = listing.runs[i];
            SCOPED_TRACE(
                test::listingCommands()[i][0] + " " +
                (test::listingCommands()[i].size() > 2 ? test::listingCommands()[i][2] : ""));
            expectNoCrashOrHang(run);
            if (run.status == 0) {
                EXPECT_EQ(run.out, reference.runs[i].out) << "a listing exited with 0 but is wrong";
            } else {
                EXPECT_NE(run.err, "") << run;
            }
        }
    }
    // An import that exits with 0 has replaced the catalogue with the new templates' one.
    static void expectImportDoneOrReported(const CliResult& import, const std::string& cat) {
        expectNoCrashOrHang(import);
        if (import.status != 0) {
            EXPECT_NE(import.err, "") << import;
            return;
        }
        const Listing after = test::listCatalogue(cat);
        EXPECT_TRUE(after.clean() && after.sameAs(newListing_))
            << "the import exited with 0 and said [" << import.err
            << "], but the catalogue is not the one it read: "
            << (after.clean() ? "it lists other records" : after.firstProblem());
    }
};

TEST_F(DamagedFiles, EachDamageGetsItsOutcome) {
    const auto invalidFile = warning("Invalid File", "(Invalid Data File (47))", "Invalid File!");
    const auto invalidKey = warning("Invalid Key", "key file is invalid", "Invalid Key!");
    const auto malformed =
        warning("File Access Error", "database disk image is malformed (11)", "Disk Error");
    struct Case {
        const char* name;
        const char* file;  // the data file damaged
        std::function<void(const std::string& path)> damage;
        Outcome listing;  // of every listing command
        Outcome import;
        bool keysRebuilt;  // --rebuild-keys mends it
    };
    const Case cases[] = {
        {"cut to half", "PROMPTS.sqlite",
         [](const std::string& p) { fs::resize_file(p, fs::file_size(p) / 2); }, malformed,
         malformed, false},
        {"TEMPLATE cut to half", "TEMPLATE.sqlite",
         [](const std::string& p) { fs::resize_file(p, fs::file_size(p) / 2); }, malformed,
         malformed, false},
        {"garbage header", "PROMPTS.sqlite", [](const std::string& p) { scribble(p, 0, 100, 1); },
         invalidFile, invalidFile, false},
        {"garbage header behind an intact magic string", "PROMPTS.sqlite",
         [](const std::string& p) { scribble(p, 16, 84, 2); }, invalidFile, invalidFile, false},
        // The header is untouched, so the stamp still matches and the open spares the check of
        // every key: the damage is met when a read reaches the page.
        {"a page of random bytes amid the table", "PROMPTS.sqlite",
         [](const std::string& p) { randomPageOf(p, "PROMPTS"); }, reported, reported, false},
        {"a page of random bytes amid a key", "PROMPTS.sqlite",
         [](const std::string& p) { randomPageOf(p, "PRO:PROMPTNAMEKEY"); }, reported, reported,
         false},
        {"a page of random bytes in TEMPLATE's table", "TEMPLATE.sqlite",
         [](const std::string& p) { randomPageOf(p, "TEMPLATE"); }, reported, reported, false},
        {"a key dropped", "PROMPTS.sqlite",
         [](const std::string& p) {
             ASSERT_EQ(test::execOn(p, "DROP INDEX \"PRO:PROMPTNAMEKEY\""), 0);
         },
         invalidKey, invalidKey, true},
        {"two keys holding each other's entries", "PROMPTS.sqlite",
         [](const std::string& p) { swapKeyPages(p, "PRO:PROMPTNAMEKEY", "PRO:PROMPTSYMBOLKEY"); },
         invalidKey, invalidKey, true},
        {"TEMPLATE keys holding each other's entries", "TEMPLATE.sqlite",
         [](const std::string& p) {
             swapKeyPages(p, "TEM:TEMPLATEFILEKEY", "TEM:TEMPLATENAMEKEY");
         },
         invalidKey, invalidKey, true},
        {"a database of another schema", "PROMPTS.sqlite",
         [](const std::string& p) {
             replaceWithDatabase(p, "CREATE TABLE other(x); INSERT INTO other VALUES(1)");
         },
         invalidFile, invalidFile, false},
        {"the table with other columns", "PROMPTS.sqlite",
         [](const std::string& p) {
             replaceWithDatabase(p, "CREATE TABLE PROMPTS(a TEXT, b INTEGER); INSERT INTO PROMPTS "
                                    "VALUES('x', 1)");
         },
         invalidFile, invalidFile, false},
        {"zero length", "TEMPLATE.sqlite", [](const std::string& p) { fs::resize_file(p, 0); },
         invalidFile, invalidFile, false},
        {"a directory in its place", "PROMPTS.sqlite",
         [](const std::string& p) {
             fs::remove(p);
             fs::create_directory(p);
         },
         invalidFile, invalidFile, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string cat = freshCatalogue(dir);
        const std::string path = cat + "/" + c.file;
        c.damage(path);
        if (HasFatalFailure()) return;
        const std::string damaged = test::readFile(path);

        const Listing listing = test::listCatalogue(cat);
        if (c.listing.kind == Outcome::Warning) {
            for (const auto& run : listing.runs) expectWarning(run, c.listing);
        } else {
            expectListingRightOrReported(listing, oldListing_);
            EXPECT_FALSE(listing.clean()) << "no listing met the damage";
        }

        const CliResult import = importNew(cat);
        if (c.import.kind == Outcome::Warning) {
            expectWarning(import, c.import);
            EXPECT_EQ(test::readFile(path), damaged) << "an import that ended changed the file";
        } else {
            expectImportDoneOrReported(import, cat);
        }

        if (c.keysRebuilt) {
            // Yes to the rebuild: the keys are built anew and the listing is whole again.
            const CliResult rebuilt =
                test::runCli({"-C", cat, "prompts", "--order", "name", "--rebuild-keys"}, cat);
            EXPECT_EQ(rebuilt.status, 0) << rebuilt;
            EXPECT_NE(rebuilt.err.find("Invalid Key: "), std::string::npos) << rebuilt;
            EXPECT_NE(rebuilt.err.find("Answered Yes"), std::string::npos) << rebuilt;
            EXPECT_EQ(rebuilt.out, oldListing_.runs[2].out);
            const Listing after = test::listCatalogue(cat);
            EXPECT_TRUE(after.clean()) << after.firstProblem();
            EXPECT_TRUE(after.sameAs(oldListing_));
            EXPECT_TRUE(test::catalogueIsSound(cat));
        }
    }
}

TEST_F(DamagedFiles, ReadOnlyFileListsButCannotBeImportedInto) {
    if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
    TempDir dir;
    const std::string cat = freshCatalogue(dir);
    ASSERT_EQ(chmod((cat + "/PROMPTS.sqlite").c_str(), 0444), 0);
    const Listing listing = test::listCatalogue(cat);
    EXPECT_TRUE(listing.clean()) << listing.firstProblem();
    EXPECT_TRUE(listing.sameAs(oldListing_));
    const CliResult import = importNew(cat);
    expectWarning(import, warning("File Access Error", "Access Denied (5)", "Disk Error"));
    EXPECT_TRUE(test::listCatalogue(cat).sameAs(oldListing_));
}

// A second process holds PROMPTS with the import's own mode (read and write, others may only
// read) until it is killed.
pid_t holdInChild(const std::string& path) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        const int fd = ::open(path.c_str(), O_RDWR);
        ShareLock lock;
        const bool held = fd >= 0 && lock.acquire(fd, 0x22) == error::NoError;
        (void)!write(ready[1], held ? "y" : "n", 1);
        for (;;) pause();
    }
    char answer = 'n';
    (void)!read(ready[0], &answer, 1);
    close(ready[0]);
    close(ready[1]);
    if (answer != 'y') {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        return -1;
    }
    return child;
}

TEST_F(DamagedFiles, FileHeldByAnotherProgramIsWaitedForThenWarnedAbout) {
    TempDir dir;
    const std::string cat = freshCatalogue(dir);
    const pid_t holder = holdInChild(cat + "/PROMPTS.sqlite");
    ASSERT_GT(holder, 0);
    // Listing reads only and lets others write: the holder is no obstacle.
    const Listing listing = test::listCatalogue(cat);
    EXPECT_TRUE(listing.clean()) << listing.firstProblem();
    EXPECT_TRUE(listing.sameAs(oldListing_));
    // The import wants to write, which the holder denies: it waits ten seconds, then warns.
    const CliResult import = importNew(cat, std::chrono::seconds(40));
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    expectNoCrashOrHang(import);
    expectWarning(import, warning("File Access Error", "(32)", "Disk Error"));
    EXPECT_GE(import.seconds, 9.5);
    EXPECT_TRUE(test::listCatalogue(cat).sameAs(oldListing_));
    EXPECT_TRUE(test::catalogueIsSound(cat));
}

}  // namespace
}  // namespace velloran
