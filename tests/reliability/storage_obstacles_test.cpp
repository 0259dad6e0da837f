// Real obstacles to storing an import, met by velloran-catalogue as a child process: a
// file-size limit, another SQLite client holding the write lock on a data file, and a data
// file that another client put into write-ahead logging. An import that cannot be stored says
// so, exits with 1 and leaves the old catalogue whole; one that exits with 0 stored the new one.
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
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

constexpr const char* NotStored =
    "velloran-catalogue: the import was not stored, the old catalogue stays: ";

// Another SQLite client in a child process: opens a data file with the plain C API, runs SQL
// on it and keeps the connection (and whatever transaction the SQL left open) until killed.
class SqliteClient {
public:
    SqliteClient(const std::string& path, const std::string& sql) {
        int ready[2];
        if (pipe(ready) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            sqlite3* db = nullptr;
            const bool done =
                sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
            (void)!write(ready[1], done ? "y" : "n", 1);
            for (;;) pause();
        }
        close(ready[1]);
        char answer = 'n';
        (void)!read(ready[0], &answer, 1);
        close(ready[0]);
        holding_ = answer == 'y';
    }
    SqliteClient(const SqliteClient&) = delete;
    SqliteClient& operator=(const SqliteClient&) = delete;
    ~SqliteClient() { end(); }

    // The SQL ran and the client is waiting.
    bool holding() const { return holding_; }
    void end() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    bool holding_ = false;
};

class StorageObstacles : public test::OldAndNewCatalogues {
protected:
    // The new set is larger than the old one, so that a limit the old catalogue fits under
    // cannot hold the new one.
    static void SetUpTestSuite() { makeSets(30, 200, 45, 300); }

    static CliResult importNew(const std::string& cat, const test::CliSetup& setup = {}) {
        return test::runCli({"-C", cat, "import", root_->file("new")}, cat,
                            std::chrono::seconds(60), setup);
    }
    // The run ended by itself with status 1 and said that the old catalogue stays.
    static void expectNotStored(const CliResult& run) {
        EXPECT_FALSE(run.timedOut) << run;
        EXPECT_EQ(run.signal, 0) << run;
        EXPECT_EQ(run.status, 1) << run;
        EXPECT_NE(run.err.find(NotStored), std::string::npos) << run;
    }
    static void expectOldCatalogue(const std::string& cat) {
        const Listing after = test::listCatalogue(cat);
        EXPECT_TRUE(after.clean()) << after.firstProblem();
        EXPECT_TRUE(after.sameAs(oldListing_)) << "the old catalogue did not stay";
        EXPECT_TRUE(test::catalogueIsSound(cat));
    }
    static void expectNewCatalogue(const std::string& cat) {
        const Listing after = test::listCatalogue(cat);
        EXPECT_TRUE(after.clean()) << after.firstProblem();
        EXPECT_TRUE(after.sameAs(newListing_))
            << "the import exited with 0 but stored another catalogue";
        EXPECT_TRUE(test::catalogueIsSound(cat));
    }
};

TEST_F(StorageObstacles, FileSizeLimitLeavesTheOldCatalogueAndSaysSo) {
    TempDir probe;
    const auto oldSize = fs::file_size(freshCatalogue(probe) + "/PROMPTS.sqlite");
    // Below the first page of a journal, amid the old file, and just above it.
    for (const std::uint64_t limit : {std::uint64_t{50 * 1024}, oldSize / 2, oldSize + 16 * 1024}) {
        SCOPED_TRACE("a limit of " + std::to_string(limit) + " bytes; PROMPTS has " +
                     std::to_string(oldSize));
        TempDir dir;
        const std::string cat = freshCatalogue(dir);
        const CliResult run = importNew(cat, {limit});
        expectNotStored(run);
        expectOldCatalogue(cat);
        // Without the limit the same import goes through.
        const CliResult again = importNew(cat);
        EXPECT_EQ(again.status, 0) << again;
        expectNewCatalogue(cat);
    }
}

// The client's lock outlasts the import's wait for it; the import gives up before it changes
// anything in either file.
TEST_F(StorageObstacles, WriteLockOfAnotherClientOutlastingTheWaitChangesNothing) {
    TempDir dir;
    const std::string cat = freshCatalogue(dir);
    const std::string prompts = cat + "/PROMPTS.sqlite", templates = cat + "/TEMPLATE.sqlite";
    const std::string promptsBefore = test::readFile(prompts);
    const std::string templatesBefore = test::readFile(templates);
    SqliteClient client(prompts, "BEGIN IMMEDIATE");
    ASSERT_TRUE(client.holding());

    const CliResult run = importNew(cat);
    EXPECT_FALSE(run.timedOut) << run;
    EXPECT_EQ(run.signal, 0) << run;
    EXPECT_EQ(run.status, 1) << run;
    EXPECT_NE(run.err, "") << run;
    EXPECT_TRUE(test::readFile(prompts) == promptsBefore) << "PROMPTS changed";
    EXPECT_TRUE(test::readFile(templates) == templatesBefore) << "TEMPLATE changed";
    EXPECT_FALSE(fs::exists(prompts + "-journal") || fs::exists(templates + "-journal"));
    // Listing reads beside the client's write lock.
    const Listing during = test::listCatalogue(cat);
    EXPECT_TRUE(during.clean()) << during.firstProblem();
    EXPECT_TRUE(during.sameAs(oldListing_));
    client.end();
    expectOldCatalogue(cat);
}

// The two files commit as one only with rollback journals. A file that another client switched
// to write-ahead logging is switched back by the import, or, when that client still has it
// open and the switch is refused, the import fails before it changes anything.
TEST_F(StorageObstacles, DataFileInWriteAheadLoggingIsSwitchedBackOrRefused) {
    struct Case {
        const char* name;
        const char* file;
        bool clientStaysOpen;
    };
    const Case cases[] = {
        {"PROMPTS left in WAL mode", "PROMPTS.sqlite", false},
        {"TEMPLATE left in WAL mode", "TEMPLATE.sqlite", false},
        {"PROMPTS in WAL mode, the client still reading it", "PROMPTS.sqlite", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string cat = freshCatalogue(dir);
        const std::string path = cat + "/" + c.file;
        ASSERT_EQ(test::queryOn(path, "PRAGMA journal_mode = WAL"), "wal");
        std::optional<SqliteClient> client;
        if (c.clientStaysOpen) {
            client.emplace(path, "SELECT count(*) FROM sqlite_schema");
            ASSERT_TRUE(client->holding());
        }
        const CliResult run = importNew(cat);
        EXPECT_FALSE(run.timedOut) << run;
        EXPECT_EQ(run.signal, 0) << run;
        if (client) client->end();
        if (run.status == 0) {
            EXPECT_EQ(test::queryOn(path, "PRAGMA journal_mode"), "delete")
                << "the import committed with a file in write-ahead logging";
            expectNewCatalogue(cat);
        } else {
            EXPECT_TRUE(c.clientStaysOpen) << "a file nobody holds must be switched back: " << run;
            EXPECT_EQ(run.status, 1) << run;
            EXPECT_NE(run.err, "") << run;
            expectOldCatalogue(cat);
        }
    }
}

}  // namespace
}  // namespace velloran
