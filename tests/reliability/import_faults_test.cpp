// Storage that fails in the middle of an import: the fault-injecting VFS fails the N-th write,
// sync or truncate of a whole import onto an existing catalogue, for every N in turn (stepped
// in the quick run). After each failure the run reports it, both files are sound, every
// listing is the old catalogue's, and the next import, with storage healthy again, stores the
// new templates.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/catalogue_files.h"
#include "catalogue/tables.h"
#include "import/scan_run.h"
#include "platform/share_lock.h"
#include "reliability/template_set.h"
#include "support/catalogue_dump.h"
#include "support/fault_vfs.h"
#include "support/messages.h"
#include "support/store_check.h"
#include "support/temp_dir.h"

namespace velloran {
namespace {

namespace fs = std::filesystem;
using test::CurrentDir;
using test::FaultPlan;
using test::TempDir;

bool longRun() {
    const char* value = std::getenv("VELLORAN_LONG");
    return value != nullptr && std::string(value) == "1";
}

struct ImportRun {
    ScanSummary summary;
    std::int64_t calls = 0;     // writes, syncs and truncates the run made
    std::int64_t injected = 0;  // of them failed
    std::string halted;         // the halt text when the open check ended the program
};

// An import as the Read-templates window runs it, in process, in the catalogue directory
// `cat`; the faults of `plan` are armed for the run alone (not for the opens and closes).
ImportRun importInto(const std::string& cat, const std::string& templates, const FaultPlan& plan,
                     const ScanOptions& options = {}) {
    ImportRun run;
    CurrentDir cd(cat);
    std::int32_t mark = 0;
    try {
        openCatalogue(mark);
    } catch (const test::HaltRequested& halt) {
        run.halted = halt.text;
        closeCatalogue(mark);
        return run;
    }
    TEM.clear();
    PRO.clear();
    Queue<DirectoryEntry> listing;
    TextFile file;
    NoScanDisplay display;
    test::armFaults(plan);
    run.summary = runScan(templates + "/", listing, file, display, options);
    run.calls = test::faultCalls();
    run.injected = test::faultsInjected();
    test::disarmFaults();
    closeCatalogue(mark);
    return run;
}

// The listings of the catalogue in `cat`, read as the listing commands open it; a halt of the
// open check is the only listing.
std::vector<std::string> listingsOf(const std::string& cat) {
    CurrentDir cd(cat);
    std::int32_t mark = 0;
    try {
        openCatalogue(mark, open_mode::ReadOnly | open_mode::DenyNone);
    } catch (const test::HaltRequested& halt) {
        closeCatalogue(mark);
        return {"the open ended the program: " + halt.text};
    }
    auto listings = test::listingsInEveryOrder();
    closeCatalogue(mark);
    return listings;
}

void copyCatalogue(const std::string& from, const std::string& to) {
    fs::create_directories(to);
    for (const char* name : {"PROMPTS.sqlite", "TEMPLATE.sqlite"}) {
        fs::copy_file(from + "/" + name, to + "/" + name, fs::copy_options::overwrite_existing);
    }
}

struct FaultKind {
    const char* name;
    FaultPlan plan;  // failAt is set by the sweep
};

const FaultKind faultKinds[] = {
    {"disk full from call N on", {test::fault_op::All, 0, SQLITE_FULL, true, false}},
    {"an I/O error in call N alone", {test::fault_op::All, 0, SQLITE_IOERR, false, false}},
    // A file-size limit fails writes with EFBIG, which SQLite reports as an I/O error; a full
    // disk fails them with ENOSPC, which it reports as SQLITE_FULL.
    {"a file-size limit met by growing write N",
     {test::fault_op::Write, 0, SQLITE_IOERR, true, true}},
    {"a disk that fills at growing write N", {test::fault_op::Write, 0, SQLITE_FULL, true, true}},
};
constexpr std::size_t KindCount = sizeof faultKinds / sizeof faultKinds[0];

// Two template sets, the catalogue of each, and how many calls of each kind's sort an import
// of the new set onto the old catalogue makes.
struct Corpus {
    TempDir root;
    std::vector<std::string> oldListings;
    std::vector<std::string> newListings;
    std::int64_t calls[KindCount] = {};

    std::string set(const char* name) const { return root.file(name); }
    std::string catalogue(const char* name) const {
        return root.file(std::string("catalogue-") + name);
    }
};

void makeCorpus(Corpus& corpus, int oldFiles, int oldPrompts, int newFiles, int newPrompts) {
    test::writeTemplates(corpus.set("old"), "Old", oldFiles, oldPrompts);
    test::writeTemplates(corpus.set("new"), "New", newFiles, newPrompts);
    test::RecordingMessages messages;
    for (const char* set : {"old", "new"}) {
        fs::create_directories(corpus.catalogue(set));
        const ImportRun run = importInto(corpus.catalogue(set), corpus.set(set), FaultPlan{});
        ASSERT_EQ(run.summary.failure, 0) << run.summary.failureText;
        (std::string(set) == "old" ? corpus.oldListings : corpus.newListings) =
            listingsOf(corpus.catalogue(set));
    }
    ASSERT_EQ(corpus.oldListings.size(), 5u);
    ASSERT_NE(corpus.oldListings, corpus.newListings);
    for (std::size_t k = 0; k < KindCount; ++k) {
        TempDir sizing;
        copyCatalogue(corpus.catalogue("old"), sizing.path());
        const ImportRun run = importInto(sizing.path(), corpus.set("new"), faultKinds[k].plan);
        ASSERT_EQ(run.summary.failure, 0) << run.summary.failureText;
        ASSERT_GT(run.calls, 0);
        corpus.calls[k] = run.calls;
        std::cout << faultKinds[k].name << ": an import of the new set onto the old catalogue "
                  << "makes " << run.calls << " such calls\n";
    }
}

class ImportFaults : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test::installFaultVfs();
        small_ = new Corpus;
        makeCorpus(*small_, 6, 25, 9, 18);
    }
    static void TearDownTestSuite() {
        delete small_;
        small_ = nullptr;
    }
    void TearDown() override { test::disarmFaults(); }

    // Fails call N of every `step`-th N (the first and the last always) over a whole import,
    // under each kind of fault; `step` 0 takes about `points` Ns a kind.
    void sweep(const Corpus& corpus, std::int64_t step, std::int64_t points = 0) {
        for (std::size_t k = 0; k < KindCount; ++k) {
            const std::int64_t calls = corpus.calls[k];
            const std::int64_t by = step > 0 ? step : std::max<std::int64_t>(1, calls / points);
            std::vector<std::int64_t> ns;
            for (std::int64_t n = 1; n < calls; n += by) ns.push_back(n);
            ns.push_back(calls);
            for (const std::int64_t n : ns) {
                SCOPED_TRACE(std::string(faultKinds[k].name) + ", N = " + std::to_string(n) +
                             " of " + std::to_string(calls));
                failOnce(corpus, faultKinds[k].plan, n);
                if (HasFatalFailure()) return;
            }
        }
    }

    void failOnce(const Corpus& corpus, FaultPlan plan, std::int64_t n) {
        test::RecordingMessages messages;
        TempDir dir;
        const std::string cat = dir.file("catalogue");
        copyCatalogue(corpus.catalogue("old"), cat);
        plan.failAt = n;
        const ImportRun failed = importInto(cat, corpus.set("new"), plan);
        ASSERT_EQ(failed.halted, "");
        ASSERT_GE(failed.injected, 1) << "the run made " << failed.calls << " calls only";
        EXPECT_NE(failed.summary.failure, 0) << "a failed write went unreported";
        EXPECT_NE(failed.summary.failureText, "");

        // The old catalogue, whole, as the next program to open it finds it.
        const auto after = listingsOf(cat);
        ASSERT_EQ(after.size(), corpus.oldListings.size()) << after.front();
        const char* names[] = {"templates", "prompts by symbol", "prompts by name",
                               "prompts by template and symbol", "prompts by template and name"};
        for (std::size_t i = 0; i < after.size(); ++i) {
            if (after[i] == corpus.oldListings[i]) continue;
            ADD_FAILURE() << names[i] << " are not the old catalogue's: "
                          << std::count(after[i].begin(), after[i].end(), '\n') << " lines, not "
                          << std::count(corpus.oldListings[i].begin(), corpus.oldListings[i].end(),
                                        '\n')
                          << "; they begin [" << after[i].substr(0, 300) << "]";
        }
        EXPECT_TRUE(test::catalogueIsSound(cat));
        EXPECT_TRUE(messages.shown.empty())
            << "the open after the failure warned: " << messages.shown.front().title;

        // Storage healthy again: the same import goes through.
        const ImportRun again = importInto(cat, corpus.set("new"), FaultPlan{});
        EXPECT_EQ(again.summary.failure, 0) << again.summary.failureText;
        EXPECT_TRUE(listingsOf(cat) == corpus.newListings)
            << "the next import stored another catalogue";
        EXPECT_TRUE(test::catalogueIsSound(cat));
    }

    static Corpus* small_;
};

Corpus* ImportFaults::small_ = nullptr;

TEST_F(ImportFaults, AFailedWriteSyncOrTruncateAnywhereLeavesTheOldCatalogueWhole) {
    // About twenty Ns a kind keep the quick run to seconds.
    sweep(*small_, 0, 20);
}

TEST_F(ImportFaults, EveryFailedWriteSyncOrTruncateLeavesTheOldCatalogueWholeLong) {
    if (!longRun()) GTEST_SKIP() << "a long run: set VELLORAN_LONG=1";
    sweep(*small_, 1);
    if (HasFatalFailure()) return;
    // A catalogue of some fifty thousand prompts: over a thousand calls, most of them amid the
    // adds and the key builds, where the small catalogue has a handful.
    Corpus large;
    makeCorpus(large, 150, 300, 160, 320);
    if (HasFatalFailure()) return;
    sweep(large, 0, 40);
}

// The import that rewrites only the changed templates fails at every point as the whole one
// does: the old catalogue stays whole, and the next import, whether the record still holds
// for it (nothing reached the files) or not (a commit that failed had written pages), stores
// exactly the catalogue a whole import makes.
class IncrementalImportFaults : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::installFaultVfs(); }
    void TearDown() override { test::disarmFaults(); }

    // A catalogue of `tpl` in `cat` (both made), then a change to three of its files.
    static void prepare(const std::string& cat, const std::string& tpl) {
        test::writeTemplates(tpl, "Inc", 40, 20);
        fs::create_directories(cat);
        // Files written just before an import are read again by the next one: let the clock
        // pass them first.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ASSERT_EQ(importInto(cat, tpl, FaultPlan{}).summary.failure, 0);
        const std::string last = tpl + "/Inc-039.tpl";
        std::ofstream(last, std::ios::app) << "#PROMPT('Added',@s20),%AddedAtTheEnd\n";
        std::ofstream(tpl + "/Inc-040.tpl") << "#TEMPLATE(New,'new')\n#PROMPT('N',@s20),%N\n";
        fs::remove(tpl + "/Inc-038.tpl");
    }
};

TEST_F(IncrementalImportFaults, AFailedWriteAnywhereLeavesTheOldCatalogueAndTheNextImportRight) {
    // How many calls of each kind the incremental import makes.
    std::int64_t calls[KindCount] = {};
    {
        for (std::size_t k = 0; k < KindCount; ++k) {
            TempDir copy;
            // Each kind is sized on a catalogue of its own, made the same way.
            prepare(copy.file("cat"), copy.file("tpl"));
            if (HasFatalFailure()) return;
            const ImportRun run =
                importInto(copy.file("cat"), copy.file("tpl"), faultKinds[k].plan);
            ASSERT_EQ(run.summary.failure, 0) << run.summary.failureText;
            ASSERT_FALSE(run.summary.whole) << "the sized import read every file";
            calls[k] = run.calls;
        }
    }
    for (std::size_t k = 0; k < KindCount; ++k) {
        const std::int64_t by = std::max<std::int64_t>(1, calls[k] / 12);
        for (std::int64_t n = 1; n <= calls[k]; n += by) {
            SCOPED_TRACE(std::string(faultKinds[k].name) + ", N = " + std::to_string(n) + " of " +
                         std::to_string(calls[k]));
            test::RecordingMessages messages;
            TempDir dir;
            const std::string cat = dir.file("cat"), tpl = dir.file("tpl");
            prepare(cat, tpl);
            if (HasFatalFailure()) return;
            const auto before = listingsOf(cat);
            FaultPlan plan = faultKinds[k].plan;
            plan.failAt = n;
            const ImportRun failed = importInto(cat, tpl, plan);
            ASSERT_GE(failed.injected, 1);
            EXPECT_NE(failed.summary.failure, 0) << "a failed write went unreported";
            EXPECT_EQ(listingsOf(cat), before) << "not the old catalogue";
            EXPECT_TRUE(test::catalogueIsSound(cat));

            const ImportRun again = importInto(cat, tpl, FaultPlan{});
            ASSERT_EQ(again.summary.failure, 0) << again.summary.failureText;
            const std::string whole = dir.file("whole");
            fs::create_directories(whole);
            ASSERT_EQ(importInto(whole, tpl, FaultPlan{}, ScanOptions{true, {}}).summary.failure,
                      0);
            EXPECT_EQ(listingsOf(cat), listingsOf(whole));
            if (HasFailure()) return;
        }
    }
}

}  // namespace
}  // namespace velloran
