// An import that runs out of memory at any allocation SQLite makes: the allocator fails one
// chosen allocation, swept over every moment of the import as SQLite's own malloc tests do,
// and the catalogue must afterwards hold the whole old or (when the run said it was stored)
// the whole new one, in sound files.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/catalogue_files.h"
#include "catalogue/tables.h"
#include "import/scan_run.h"
#include "support/catalogue_dump.h"
#include "support/messages.h"
#include "support/store_check.h"
#include "support/temp_dir.h"

namespace velloran {
namespace {

namespace fs = std::filesystem;

// SQLite's allocator with one allocation that fails on purpose: the `failAt`-th counted from
// the moment it is armed. Installed before SQLite starts, for the whole test program.
class FailingAllocator {
public:
    static void install() {
        static const bool installed = [] {
            sqlite3_config(SQLITE_CONFIG_GETMALLOC, &defaults());
            sqlite3_mem_methods methods = defaults();
            methods.xMalloc = [](int n) { return fails() ? nullptr : defaults().xMalloc(n); };
            methods.xRealloc = [](void* p, int n) {
                return fails() ? nullptr : defaults().xRealloc(p, n);
            };
            return sqlite3_config(SQLITE_CONFIG_MALLOC, &methods) == SQLITE_OK;
        }();
        ASSERT_TRUE(installed);
    }
    // Counts allocations from now on, failing the `failAt`-th (never, for 0).
    static void arm(long failAt) {
        calls() = 0;
        failAt_() = failAt;
        armed() = true;
    }
    // Stops failing; returns the number of allocations since arming.
    static long disarm() {
        armed() = false;
        return calls();
    }

private:
    static sqlite3_mem_methods& defaults() {
        static sqlite3_mem_methods m{};
        return m;
    }
    static std::atomic<bool>& armed() {
        static std::atomic<bool> a{false};
        return a;
    }
    static std::atomic<long>& calls() {
        static std::atomic<long> c{0};
        return c;
    }
    static std::atomic<long>& failAt_() {
        static std::atomic<long> f{0};
        return f;
    }
    static bool fails() { return armed() && ++calls() == failAt_(); }
};

struct Catalogue {
    std::vector<test::StoredTemplate> templates;
    std::vector<test::StoredPrompt> prompts;
    bool operator==(const Catalogue&) const = default;
};

class OutOfMemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        FailingAllocator::install();
        for (int f = 1; f <= 3; ++f) {
            std::string text = "#TEMPLATE(Old" + std::to_string(f) + ",'old')\n";
            for (int p = 1; p <= 20; ++p)
                text +=
                    "#PROMPT('Old " + std::to_string(p) + "',TEXT),%Old" + std::to_string(p) + "\n";
            dir_.write("a/old" + std::to_string(f) + ".tpl", text);
        }
        for (int f = 1; f <= 5; ++f) {
            std::string text = "#TEMPLATE(New" + std::to_string(f) + ",'new')\n";
            for (int p = 1; p <= 40; ++p) {
                text += "#PROMPT('New " + std::to_string(p) + "',SPIN(@n3)),%New" +
                        std::to_string(p % 35) + "\n";
            }
            dir_.write("b/new" + std::to_string(f) + ".tpw", text);
        }
        old_ = import("a/");
        for (const char* name : {"TEMPLATE.sqlite", "PROMPTS.sqlite"})
            saved_.push_back(test::readFile(name));
        restore();
        fresh_ = import("b/");
        ASSERT_NE(old_, fresh_);
    }

    // Puts the catalogue of set A back, byte for byte.
    void restore() {
        const char* names[] = {"TEMPLATE.sqlite", "PROMPTS.sqlite"};
        for (std::size_t i = 0; i < 2; ++i) {
            dir_.write(names[i], saved_[i]);
            EXPECT_FALSE(fs::exists(std::string(names[i]) + "-journal")) << "a journal was left";
        }
    }

    Catalogue read() { return {test::storedTemplates(), test::storedPrompts()}; }

    // Imports a directory into the catalogue and reads it back.
    Catalogue import(const std::string& directory, ScanSummary* summary = nullptr,
                     long failAt = -1) {
        std::int32_t opened = 0;
        openCatalogue(opened);
        if (failAt >= 0) FailingAllocator::arm(failAt);
        const ScanSummary result = runScan(directory, listing_, file_, display_);
        if (failAt >= 0) allocations_ = FailingAllocator::disarm();
        if (summary != nullptr) *summary = result;
        Catalogue out = read();
        closeCatalogue(opened);
        return out;
    }

    test::TempDir dir_;
    test::CurrentDir cd_{dir_.path()};
    test::RecordingMessages messages_;
    Queue<DirectoryEntry> listing_;
    TextFile file_;
    NoScanDisplay display_;
    std::vector<std::string> saved_;
    Catalogue old_, fresh_;
    long allocations_ = 0;
};

TEST_F(OutOfMemoryTest, ImportThatRunsOutOfMemoryAnywhereKeepsTheWholeOldCatalogue) {
    restore();
    import("b/", nullptr, 0);  // counts the allocations of a whole import
    const long total = allocations_;
    ASSERT_GT(total, 100);
    const bool longRun = std::getenv("VELLORAN_LONG") != nullptr;
    const long step = longRun ? 1 : std::max(1L, total / 150);
    int failures = 0;
    for (long n = 1; n <= total; n += step) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(total));
        restore();
        ScanSummary summary;
        const Catalogue after = import("b/", &summary, n);
        if (summary.failure != error::NoError) {
            ++failures;
            EXPECT_EQ(after, old_) << summary.failureText;
        } else {
            // SQLite may get over a failed allocation by itself; then the run was stored whole.
            EXPECT_EQ(after, fresh_);
        }
        ASSERT_TRUE(test::catalogueIsSound(dir_.path()));
        if (HasFailure()) break;
    }
    EXPECT_GT(failures, 0) << "no failed allocation ever reached the import";
    EXPECT_TRUE(messages_.shown.empty());
    // Whatever happened before, the next import is stored.
    ScanSummary summary;
    EXPECT_EQ(import("b/", &summary), fresh_);
    EXPECT_EQ(summary.failure, error::NoError);
}

}  // namespace
}  // namespace velloran
