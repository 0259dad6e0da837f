// Kills `velloran-catalogue import` with SIGKILL at many points of its run and checks, after
// each kill, that both data files open through the open check without a warning, are sound,
// keep their stamp, and hold either the whole catalogue they held before or the whole new one.
//
// The quick run kills 10 times; with VELLORAN_LONG=1 in the environment it kills 120 times.
// Where each kill landed is read from what the import had done to the catalogue directory by
// then (inotify): whether it had touched a journal (its batch had begun), created the commit's
// super-journal (its commit had begun), and removed both journals (its commit was over).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "corpus.h"
#include "reliability/catalogue_listing.h"
#include "support/cli_process.h"
#include "support/store_check.h"
#include "support/temp_dir.h"

namespace velloran {
namespace {

namespace fs = std::filesystem;
using test::CliProcess;
using test::Listing;
using test::TempDir;
using Clock = std::chrono::steady_clock;

bool longRun() {
    const char* value = std::getenv("VELLORAN_LONG");
    return value != nullptr && std::string(value) == "1";
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Where in an import's run a kill landed.
enum class Phase {
    StartUp,  // no journal touched yet: start-up, the open check, the directory listing
    Batch,    // a journal written, no super-journal yet: records being replaced
    Commit,   // the super-journal created, the journals not both removed yet
    Closing,  // both journals removed: the commit is over (or the run had ended by itself)
};
constexpr std::array<Phase, 4> Phases = {Phase::StartUp, Phase::Batch, Phase::Commit,
                                         Phase::Closing};

const char* phaseName(Phase phase) {
    switch (phase) {
    case Phase::StartUp: return "start-up";
    case Phase::Batch: return "inside the batch";
    case Phase::Commit: return "in the commit";
    case Phase::Closing: return "after the commit";
    }
    return "?";
}

// What an import did to the catalogue directory so far, read from inotify. Each milestone
// keeps the time it was read, relative to start().
class JournalWatch {
public:
    explicit JournalWatch(const std::string& dir) {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0) inotify_add_watch(fd_, dir.c_str(), IN_CREATE | IN_MODIFY | IN_DELETE);
    }
    ~JournalWatch() {
        if (fd_ >= 0) ::close(fd_);
    }
    JournalWatch(const JournalWatch&) = delete;
    JournalWatch& operator=(const JournalWatch&) = delete;

    bool ok() const { return fd_ >= 0; }

    // Drops the events pending and forgets the milestones; times count from now.
    void start(Clock::time_point at) {
        read(0);
        start_ = at;
        batch = commit = dataWrittenInCommit = committed = std::nullopt;
        journalsGone_ = 0;
        overflowed = false;
    }

    // Reads the events pending, waiting up to `timeoutMs` for the first.
    void read(int timeoutMs) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return;
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) return;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                note(*event, event->len > 0 ? std::string(event->name) : std::string());
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

    Phase phase() const {
        if (committed) return Phase::Closing;
        if (commit) return Phase::Commit;
        if (batch) return Phase::Batch;
        return Phase::StartUp;
    }

    std::optional<double> batch;                // a journal first written
    std::optional<double> commit;               // the super-journal created
    std::optional<double> dataWrittenInCommit;  // PROMPTS.sqlite written after that
    std::optional<double> committed;            // both journals removed after that
    bool overflowed = false;

private:
    static bool isJournal(const std::string& name) {
        return name == "PROMPTS.sqlite-journal" || name == "TEMPLATE.sqlite-journal";
    }

    void note(const inotify_event& event, const std::string& name) {
        const double at = secondsSince(start_);
        if ((event.mask & IN_Q_OVERFLOW) != 0) overflowed = true;
        if (isJournal(name) && (event.mask & (IN_CREATE | IN_MODIFY)) != 0 && !batch) batch = at;
        if (name.rfind("PROMPTS.sqlite-mj", 0) == 0 && (event.mask & IN_CREATE) != 0 && !commit) {
            commit = at;
        }
        if (commit && name == "PROMPTS.sqlite" && (event.mask & IN_MODIFY) != 0 &&
            !dataWrittenInCommit) {
            dataWrittenInCommit = at;
        }
        if (commit && isJournal(name) && (event.mask & IN_DELETE) != 0 && ++journalsGone_ == 2) {
            committed = at;
        }
    }

    int fd_ = -1;
    Clock::time_point start_ = Clock::now();
    int journalsGone_ = 0;
};

// Whether a file's stamp (PRAGMA user_version) equals its header's change counter, so that the
// next open trusts its keys without checking them all.
bool stampMatches(const std::string& path) {
    const std::string data = test::readFile(path);
    if (data.size() < 100) return false;
    auto word = [&](std::size_t at) {
        return (std::uint32_t{static_cast<unsigned char>(data[at])} << 24) |
               (std::uint32_t{static_cast<unsigned char>(data[at + 1])} << 16) |
               (std::uint32_t{static_cast<unsigned char>(data[at + 2])} << 8) |
               std::uint32_t{static_cast<unsigned char>(data[at + 3])};
    };
    return word(24) == word(60);
}

// Whether a journal is left with its header written: one that a reader must roll back.
bool hotJournalLeft(const std::string& dir) {
    static constexpr unsigned char Magic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
    for (const char* name : {"/PROMPTS.sqlite-journal", "/TEMPLATE.sqlite-journal"}) {
        const std::string head = test::readFile(dir + name).substr(0, 8);
        if (head.size() == 8 && std::memcmp(head.data(), Magic, 8) == 0) return true;
    }
    return false;
}

int superJournalsLeft(const std::string& dir) {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().filename().string().rfind("PROMPTS.sqlite-mj", 0) == 0) ++count;
    }
    return count;
}

// Two corpora, "old" and "new", and the listings a clean import of each gives.
class CrashTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root_ = new TempDir;
        const struct {
            std::uint64_t seed;
            int files;
        } corpora[2] = {{11, 200}, {12, 250}};
        for (int c = 0; c < 2; ++c) {
            bench::CorpusOptions options;
            options.seed = corpora[c].seed;
            options.files = corpora[c].files;
            options.linesPerFile = 400;
            options.promptRatio = 0.5;
            bench::generateCorpus(corpusDir(c), options);
            const std::string cat = root_->file("reference-" + std::to_string(c));
            fs::create_directories(cat);
            const auto import = importInto(cat, c);
            ASSERT_EQ(import.status, 0) << import;
            references_[c] = test::listCatalogue(cat);
            ASSERT_TRUE(references_[c].clean()) << references_[c].firstProblem();
        }
        ASSERT_FALSE(references_[0].sameAs(references_[1]));
    }
    static void TearDownTestSuite() {
        delete root_;
        root_ = nullptr;
    }

    void SetUp() override {
        ASSERT_FALSE(test::cliPath().empty()) << "VELLORAN_CLI must name velloran-catalogue";
        fs::create_directories(cat_);
    }

    static std::string corpusDir(int c) { return root_->file(c == 0 ? "old" : "new"); }
    static test::CliResult importInto(const std::string& cat, int c) {
        return test::runCli({"-C", cat, "import", corpusDir(c)}, cat);
    }
    // Which complete catalogue a listing shows: 0 (old), 1 (new) or -1 (neither).
    static int whichCatalogue(const Listing& listing) {
        if (listing.sameAs(references_[0])) return 0;
        if (listing.sameAs(references_[1])) return 1;
        return -1;
    }

    static TempDir* root_;
    static Listing references_[2];

    TempDir dir_;
    const std::string cat_ = dir_.file("catalogue");
};

TempDir* CrashTest::root_ = nullptr;
Listing CrashTest::references_[2];

// What one kill found.
struct KillOutcome {
    Phase phase = Phase::StartUp;
    bool listedCleanly = false;  // every listing exited with 0 and said nothing on stderr
    int held = -1;               // the catalogue held afterwards: 0, 1 or -1 for neither
};

// The catalogue after a kill, checked as a user meets it first (the listings open the files for
// reading only), then for soundness (that check opens them for writing, as the next import
// would, so a journal the listings could not roll back is rolled back there), then again for
// its content when the first listing could not give it.
KillOutcome checkAfterKill(const std::string& cat, const Listing refs[2], const std::string& what) {
    KillOutcome outcome;
    const Listing first = test::listCatalogue(cat);
    outcome.listedCleanly = first.clean();
    EXPECT_TRUE(outcome.listedCleanly) << what << ": " << first.firstProblem();
    EXPECT_TRUE(test::catalogueIsSound(cat)) << what;
    EXPECT_TRUE(stampMatches(cat + "/PROMPTS.sqlite")) << what;
    EXPECT_TRUE(stampMatches(cat + "/TEMPLATE.sqlite")) << what;
    const Listing content = outcome.listedCleanly ? first : test::listCatalogue(cat);
    EXPECT_TRUE(content.clean()) << what << ": " << content.firstProblem();
    outcome.held = content.sameAs(refs[0]) ? 0 : content.sameAs(refs[1]) ? 1 : -1;
    return outcome;
}

TEST_F(CrashTest, KillsAnywhereLeaveTheOldOrTheNewCatalogue) {
    JournalWatch watch(cat_);
    ASSERT_TRUE(watch.ok()) << "inotify: " << std::strerror(errno);

    // How long an import takes and when its phases begin, over clean runs of both corpora.
    std::vector<double> exits, batches, commits, committeds;
    for (int run = 0; run < 6; ++run) {
        const int c = run % 2;
        CliProcess import({"-C", cat_, "import", corpusDir(c)}, cat_);
        watch.start(import.started());
        while (!import.ended()) watch.read(1);
        watch.read(0);
        const auto result = import.wait(std::chrono::seconds(60));
        ASSERT_EQ(result.status, 0) << result;
        ASSERT_TRUE(watch.batch && watch.commit && watch.committed) << "the phases were not seen";
        exits.push_back(result.seconds);
        batches.push_back(*watch.batch);
        commits.push_back(*watch.commit);
        committeds.push_back(*watch.committed);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double exitAt = median(exits), batchAt = median(batches), commitAt = median(commits),
                 committedAt = median(committeds);
    // The last clean run imported the new corpus.
    int held = 1;

    const int kills = longRun() ? 120 : 10;
    std::mt19937_64 rng(20240611);
    std::map<Phase, int> landed;
    int finishedBeforeKill = 0, listingWarnings = 0, heldOld = 0, heldNew = 0, superJournals = 0;
    for (int k = 0; k < kills; ++k) {
        // Every third kill aims at the commit: it falls at a random moment of the commit's
        // usual length after the super-journal appears, however long the batch took this time.
        // Every sixth aims at the start-up; the others fall anywhere over the whole run.
        const bool aimAtCommit = k % 3 == 2;
        const double to = aimAtCommit  ? committedAt - commitAt + 0.001
                          : k % 6 == 0 ? batchAt + 0.002
                                       : exitAt * 1.05;
        const double delay = std::uniform_real_distribution<double>(0.0, to)(rng);
        const int target = 1 - held;

        CliProcess import({"-C", cat_, "import", corpusDir(target)}, cat_);
        watch.start(import.started());
        auto killAt = import.started() + std::chrono::duration<double>(delay);
        if (aimAtCommit) {
            while (!watch.commit && !import.ended()) watch.read(1);
            killAt = Clock::now() + std::chrono::duration<double>(delay);
        }
        while (Clock::now() < killAt && !import.ended()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(killAt - Clock::now());
            watch.read(static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 5)));
        }
        const double at = secondsSince(import.started());
        import.kill(SIGKILL);
        const auto result = import.wait(std::chrono::seconds(60));
        watch.read(0);
        ASSERT_FALSE(result.timedOut) << result;
        ASSERT_FALSE(watch.overflowed) << "inotify dropped events";
        // The run may have ended by itself before the signal came.
        const bool finished = result.signal != SIGKILL;
        if (finished) {
            ASSERT_EQ(result.status, 0) << result;
            ++finishedBeforeKill;
        }
        const Phase phase = finished ? Phase::Closing : watch.phase();
        ++landed[phase];

        std::ostringstream what;
        what << "kill " << k + 1 << " at " << at << " s (" << phaseName(phase)
             << "), importing the " << (target == 0 ? "old" : "new") << " corpus over the "
             << (held == 0 ? "old" : "new") << " one";
        const KillOutcome outcome = checkAfterKill(cat_, references_, what.str());
        if (!outcome.listedCleanly) ++listingWarnings;
        EXPECT_NE(outcome.held, -1) << what.str() << ": neither the old nor the new catalogue";
        // Before the commit the old catalogue must be left; once both journals are gone, the new.
        if (phase == Phase::StartUp || phase == Phase::Batch) {
            EXPECT_EQ(outcome.held, held) << what.str();
        }
        if (phase == Phase::Closing) {
            EXPECT_EQ(outcome.held, target) << what.str();
        }
        if (outcome.held == -1) break;  // the next round would compare against nothing known
        held = outcome.held;
        ++(held == 0 ? heldOld : heldNew);
        superJournals = superJournalsLeft(cat_);
    }

    std::ostringstream summary;
    summary << kills << " kills over an import of " << exitAt << " s (batch from " << batchAt
            << " s, commit from " << commitAt << " s to " << committedAt << " s):";
    for (Phase phase : Phases) summary << " " << phaseName(phase) << " " << landed[phase] << ";";
    summary << " run already ended " << finishedBeforeKill << "; old catalogue left " << heldOld
            << ", new " << heldNew << "; listings with a warning " << listingWarnings
            << "; super-journals left in the directory " << superJournals;
    std::cout << summary.str() << "\n";
    RecordProperty("summary", summary.str());
}

// A kill while the commit writes the data files leaves a journal that must be rolled back. The
// first program to open the catalogue afterwards may well be a listing, which opens the files
// for reading only: it must still list the catalogue, without a warning.
TEST_F(CrashTest, ListingAfterAKillInTheCommitNeedsNoWriter) {
    JournalWatch watch(cat_);
    ASSERT_TRUE(watch.ok()) << "inotify: " << std::strerror(errno);
    int held = -1;
    {
        const auto first = importInto(cat_, 0);
        ASSERT_EQ(first.status, 0) << first;
        held = 0;
    }
    bool landed = false;
    for (int attempt = 0; attempt < 20 && !landed; ++attempt) {
        const int target = 1 - held;
        CliProcess import({"-C", cat_, "import", corpusDir(target)}, cat_);
        watch.start(import.started());
        while (!watch.dataWrittenInCommit && !import.ended()) watch.read(1);
        import.kill(SIGKILL);
        const auto result = import.wait(std::chrono::seconds(60));
        ASSERT_FALSE(result.timedOut) << result;
        landed = result.signal == SIGKILL && hotJournalLeft(cat_);
        if (!landed) {
            // Too late: let a writer settle the files and try again.
            const auto settle = importInto(cat_, target);
            ASSERT_EQ(settle.status, 0) << settle;
            held = target;
        }
    }
    ASSERT_TRUE(landed) << "no kill landed while the commit wrote the data files";
    const KillOutcome outcome = checkAfterKill(cat_, references_, "kill in the commit");
    EXPECT_NE(outcome.held, -1);
}

}  // namespace
}  // namespace velloran
