// Reading a data file's map in ahead of use: the pages come into this process's map of the file
// on the helper thread, and unmapping (closing, an import, another program's change) is never
// held up or broken by it.
#include "platform/storage/map_read_ahead.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "catalogue/tables.h"
#include "platform/error.h"
#include "support/mapped_pages.h"
#include "support/temp_dir.h"

namespace velloran {
namespace {

using test::Mapped;
using test::mappedOf;

class MapReadAheadTest : public ::testing::Test {
protected:
    test::TempDir dir;
    test::CurrentDir cd{dir.path()};
    std::string path = dir.path() + "/PROMPTS.sqlite";

    // A prompts file of several MB, filled in one batch, then opened anew so that nothing of
    // it is mapped yet.
    void SetUp() override {
        PROMPTS().create();
        PROMPTS().open();
        ASSERT_EQ(lastError(), 0);
        test::fillPrompts(40000);
        ASSERT_EQ(lastError(), 0);
        PROMPTS().close();
        PROMPTS().open();
        ASSERT_EQ(lastError(), 0);
    }
    void TearDown() override {
        if (PROMPTS().isOpen()) PROMPTS().close();
    }

    // Reads the first record in symbol order, which maps the file.
    static void readOne() {
        PROMPTS().setOrder(key::PRO_PROMPTSYMBOLKEY);
        ASSERT_TRUE(PROMPTS().next());
    }
    struct stat identity() const {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0);
        return st;
    }
};

TEST_F(MapReadAheadTest, FaultsTheWholeMapInOnTheHelper) {
    readOne();
    const Mapped before = mappedOf("/PROMPTS.sqlite");
    const long fileKb = static_cast<long>(identity().st_size / 1024);
    ASSERT_GE(before.sizeKb, fileKb) << "the file is read through a map of it";
    EXPECT_LT(before.residentKb, fileKb / 2) << "one read touches a few pages only";

    PROMPTS().readAhead();
    ASSERT_TRUE(storage::waitForReadAhead(identity().st_dev, identity().st_ino, 20000));
    EXPECT_GE(mappedOf("/PROMPTS.sqlite").residentKb, fileKb);
    EXPECT_EQ(lastError(), 0);
}

// Closing the file while its map is being read in: the close waits for one piece at most, and
// the file read again afterwards is whole; a file no longer wanted is not read in again.
TEST_F(MapReadAheadTest, ClosingWhileReadingInUnmapsSafely) {
    const struct stat st = identity();
    for (int round = 0; round < 5; ++round) {
        readOne();
        PROMPTS().readAhead();
        PROMPTS().close();
        ASSERT_EQ(lastError(), 0);
        EXPECT_TRUE(storage::waitForReadAhead(st.st_dev, st.st_ino, 20000));
        EXPECT_EQ(mappedOf("/PROMPTS.sqlite").sizeKb, 0) << "the map is gone with the file";
        PROMPTS().open();
        ASSERT_EQ(lastError(), 0);
    }
    PROMPTS().setOrder(key::PRO_PROMPTSYMBOLKEY);
    int records = 0;
    while (PROMPTS().next()) ++records;
    EXPECT_EQ(records, 40000);
    const long fileKb = static_cast<long>(identity().st_size / 1024);
    EXPECT_LT(mappedOf("/PROMPTS.sqlite").residentKb, fileKb)
        << "reopened without asking, the file is read as it is used";
}

// A batch that writes the file unmaps it; the map the file gets after the batch is read in
// too, as long as the file stays open.
TEST_F(MapReadAheadTest, TheMapAfterAWritingBatchIsReadInToo) {
    readOne();
    PROMPTS().readAhead();
    ASSERT_TRUE(storage::waitForReadAhead(identity().st_dev, identity().st_ino, 20000));
    PROMPTS().beginBatch();
    for (int i = 0; i < 20000; ++i) {
        PRO.clear();
        PRO.TEMPLATEFILEID = 1000;
        PRO.LINENUMBER = i + 2;
        PRO.PROMPTSYMBOL = "%Later" + std::to_string(i);
        PRO.PROMPTNAME = "A prompt added later, to grow the file " + std::to_string(i);
        PROMPTS().add();
    }
    PROMPTS().endBatch();
    ASSERT_EQ(lastError(), 0);
    EXPECT_EQ(mappedOf("/PROMPTS.sqlite").sizeKb, 0) << "nothing is mapped once a batch wrote";
    readOne();
    ASSERT_TRUE(storage::waitForReadAhead(identity().st_dev, identity().st_ino, 20000));
    const long fileKb = static_cast<long>(identity().st_size / 1024);
    EXPECT_GE(mappedOf("/PROMPTS.sqlite").residentKb, fileKb);
}

}  // namespace
}  // namespace velloran
