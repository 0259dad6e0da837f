// Two programs on one catalogue at the same time: imports in one process while another lists,
// two imports at once, and an import while another program holds a read transaction open.
// Nothing may be corrupted or deadlocked, and every run gives either a clean result that is a
// whole catalogue, or its warning.
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "reliability/catalogue_listing.h"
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
using Clock = std::chrono::steady_clock;

constexpr auto RunLimit = std::chrono::seconds(40);  // far beyond any wait the program has

bool isWarning(const CliResult& run) {
    return run.status == 1 && run.err.find("File Access Error: ") != std::string::npos &&
           run.err.find("through the ten-second wait") != std::string::npos;
}

bool isImportSummary(const CliResult& run) {
    return run.status == 0 && run.err.rfind("velloran-catalogue: ", 0) == 0 &&
           run.err.find(" files listed, ") != std::string::npos &&
           run.err.find('\n') == run.err.size() - 1;
}

class Concurrency : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root_ = new TempDir;
        test::writeTemplates(root_->file("set-0"), "Old", 60, 300);
        test::writeTemplates(root_->file("set-1"), "New", 80, 250);
        for (int c = 0; c < 2; ++c) {
            const std::string cat = root_->file("reference-" + std::to_string(c));
            fs::create_directories(cat);
            const auto import = test::runCli({"-C", cat, "import", setDir(c)}, cat);
            ASSERT_EQ(import.status, 0) << import;
            references_[c] = test::listCatalogue(cat);
            ASSERT_TRUE(references_[c].clean()) << references_[c].firstProblem();
        }
    }
    static void TearDownTestSuite() {
        delete root_;
        root_ = nullptr;
    }

    void SetUp() override {
        ASSERT_FALSE(test::cliPath().empty()) << "VELLORAN_CLI must name velloran-catalogue";
        fs::create_directories(cat_);
        const auto first = importSet(0);
        ASSERT_EQ(first.status, 0) << first;
    }

    static std::string setDir(int c) { return root_->file("set-" + std::to_string(c)); }
    CliResult importSet(int c) const {
        return test::runCli({"-C", cat_, "import", setDir(c)}, cat_, RunLimit);
    }
    // Which catalogue the output of listing command `command` is from: 0, 1, or -1 for neither.
    static int listedFrom(std::size_t command, const std::string& out) {
        if (out == references_[0].runs[command].out) return 0;
        if (out == references_[1].runs[command].out) return 1;
        return -1;
    }

    static TempDir* root_;
    static Listing references_[2];

    TempDir dir_;
    const std::string cat_ = dir_.file("catalogue");
};

TempDir* Concurrency::root_ = nullptr;
Listing Concurrency::references_[2];

TEST_F(Concurrency, ListingWhileAnotherProcessImportsGivesAWholeCatalogueOrAWarning) {
    const auto deadline = Clock::now() + std::chrono::seconds(4);
    std::mutex lock;
    std::vector<std::string> problems;
    auto problem = [&](const std::string& text) {
        std::lock_guard hold(lock);
        problems.push_back(text);
    };

    int imports = 0, importWarnings = 0, lastImported = 0;
    std::thread importer([&] {
        int next = 1;
        while (Clock::now() < deadline) {
            const CliResult run = importSet(next);
            ++imports;
            if (isImportSummary(run)) {
                lastImported = next;
                next = 1 - next;
            } else if (isWarning(run)) {
                ++importWarnings;
            } else {
                std::ostringstream text;
                text << "import " << imports << " gave " << run;
                problem(text.str());
            }
        }
    });

    int listings = 0, listingWarnings = 0, torn = 0;
    int fromSet[2] = {0, 0};
    while (Clock::now() < deadline) {
        const auto& commands = test::listingCommands();
        for (std::size_t i = 0; i < commands.size(); ++i) {
            auto args = commands[i];
            args.insert(args.begin(), {"-C", cat_});
            const CliResult run = test::runCli(args, cat_, RunLimit);
            ++listings;
            std::ostringstream what;
            for (const auto& word : commands[i]) what << word << ' ';
            if (run.clean()) {
                const int from = listedFrom(i, run.out);
                if (from >= 0) {
                    ++fromSet[from];
                    continue;
                }
                ++torn;
                std::size_t lines = 0;
                for (char ch : run.out) lines += ch == '\n';
                what << "exited with 0 but listed " << lines
                     << " lines that are neither catalogue (a mix of both?)";
                problem(what.str());
            } else if (isWarning(run)) {
                ++listingWarnings;
            } else {
                what << "gave " << run;
                problem(what.str());
            }
        }
    }
    importer.join();

    for (const auto& text : problems) ADD_FAILURE() << text;
    EXPECT_TRUE(test::catalogueIsSound(cat_));
    const Listing last = test::listCatalogue(cat_);
    EXPECT_TRUE(last.clean()) << last.firstProblem();
    EXPECT_TRUE(last.sameAs(references_[lastImported]));
    EXPECT_GT(imports - importWarnings, 1) << "the imports never got through";
    std::ostringstream summary;
    summary << imports << " imports (" << importWarnings << " warned), " << listings
            << " listings alongside: " << fromSet[0] << " of one whole catalogue, " << fromSet[1]
            << " of the other, " << listingWarnings << " warned, " << torn << " a mix of both";
    std::cout << summary.str() << "\n";
    RecordProperty("summary", summary.str());
}

TEST_F(Concurrency, TwoImportsAtOnceTakeTurns) {
    test::CliProcess first({"-C", cat_, "import", setDir(1)}, cat_);
    // The second starts once the first holds the files and has begun replacing the records.
    const auto giveUp = Clock::now() + RunLimit;
    while (!fs::exists(cat_ + "/PROMPTS.sqlite-journal") && !first.ended() &&
           Clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    test::CliProcess second({"-C", cat_, "import", setDir(0)}, cat_);
    const CliResult a = first.wait(RunLimit);
    const CliResult b = second.wait(RunLimit);
    // The second waits for the first to let go of the files, then replaces its catalogue.
    EXPECT_TRUE(isImportSummary(a)) << a;
    EXPECT_TRUE(isImportSummary(b)) << b;
    EXPECT_TRUE(test::catalogueIsSound(cat_));
    const Listing last = test::listCatalogue(cat_);
    EXPECT_TRUE(last.clean()) << last.firstProblem();
    EXPECT_TRUE(last.sameAs(references_[0]));
}

// Any SQLite tool may read the data files. One that keeps a read transaction open for longer
// than the import is willing to wait for its commit keeps the import from committing: the
// import must then say so instead of reporting what it would have recorded. The reader here
// holds its transaction until the import has ended.
TEST_F(Concurrency, ImportThatCannotCommitSaysSo) {
    int ready[2];
    int done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    const std::string prompts = cat_ + "/PROMPTS.sqlite";
    const pid_t reader = fork();
    if (reader == 0) {
        sqlite3* db = nullptr;
        char answer = 'n';
        if (sqlite3_open_v2(prompts.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
            sqlite3_exec(db, "BEGIN; SELECT count(*) FROM PROMPTS;", nullptr, nullptr, nullptr) ==
                SQLITE_OK) {
            answer = 'y';
        }
        (void)!write(ready[1], &answer, 1);
        close(done[1]);
        char end;
        (void)!read(done[0], &end, 1);  // until the parent lets go of its end
        _exit(0);
    }
    close(done[0]);
    char answer = 'n';
    (void)!read(ready[0], &answer, 1);
    close(ready[0]);
    close(ready[1]);
    ASSERT_EQ(answer, 'y');

    const CliResult import = importSet(1);
    close(done[1]);
    waitpid(reader, nullptr, 0);
    EXPECT_FALSE(import.timedOut) << import;
    EXPECT_NE(import.status, 0) << import;
    EXPECT_NE(import.err, "") << import;
    const Listing after = test::listCatalogue(cat_);
    EXPECT_TRUE(after.clean()) << after.firstProblem();
    EXPECT_TRUE(test::catalogueIsSound(cat_));
    EXPECT_TRUE(after.sameAs(references_[0]));
}

}  // namespace
}  // namespace velloran
