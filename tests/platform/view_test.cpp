/*
 * Reads the prompts table through views and checks which records come back, in which order and
 * with which error. A view gets its order and filter first, is then opened, and each successful
 * next() puts a record into the shared PRO buffer. The fixture fills a fresh catalogue with five
 * prompts, and the tests recognise a record by its line number.
 */
#include "platform/storage/view.h"

#include <gtest/gtest.h>

#include "catalogue/catalogue_files.h"
#include "catalogue/tables.h"
#include "platform/error.h"
#include "platform/storage/expression.h"
#include "support/messages.h"
#include "support/temp_dir.h"

namespace velloran {
namespace {

class ViewTest : public ::testing::Test {
protected:
    // Must stay declared before cd, which is built from its path and is destroyed before it.
    test::TempDir dir;
    test::CurrentDir cd{dir.path()};
    test::RecordingMessages messages;
    std::int32_t mark = 0;

    void SetUp() override {
        openCatalogue(mark);
        const struct {
            int id, line;
            const char* symbol;
        } rows[] = {{1, 1, "%c"}, {2, 2, "%a"}, {1, 3, "%b"}, {2, 4, "%d"}, {1, 5, "%e"}};
        for (const auto& r : rows) {
            PRO.clear();
            PRO.TEMPLATEFILEID = r.id;
            PRO.LINENUMBER = r.line;
            PRO.PROMPTSYMBOL = r.symbol;
            PROMPTS().add();
        }
    }
    void TearDown() override { closeCatalogue(mark); }

    static std::vector<int> readAll(View& view) {
        std::vector<int> out;
        while (view.next()) out.push_back(PRO.LINENUMBER);
        return out;
    }
};

TEST_F(ViewTest, FilterOnABoundNameIsReadAtOpen) {
    std::int32_t resetValue = 1;
    bindName("BRW5::Sort2:Reset:TEM:TemplateID", resetValue);
    View view(PROMPTS());
    view.setOrder(key::PRO_PROMPTFILESYMBOLKEY);
    view.setFilter("PRO:TemplateFileID = BRW5::Sort2:Reset:TEM:TemplateID");
    view.open();
    EXPECT_EQ(lastError(), 0);
    EXPECT_EQ(readAll(view), (std::vector<int>{3, 1, 5}));

    resetValue = 2;  // takes effect at the next open
    view.setOrder(key::PRO_PROMPTFILESYMBOLKEY);
    EXPECT_EQ(readAll(view), (std::vector<int>{3, 1, 5}));
    view.close();
    view.setOrder(key::PRO_PROMPTFILESYMBOLKEY);
    view.open();
    EXPECT_EQ(readAll(view), (std::vector<int>{2, 4}));
    // The bound name follows the local resetValue, as the second open shows, so the binding must
    // go before that variable does.
    unbindName("BRW5::Sort2:Reset:TEM:TemplateID");
}

TEST_F(ViewTest, UnusableFilterOpensTheViewUnfiltered) {
    for (const char* filter : {"PRO:NOSUCHFIELD = 1", "PRO:TEMPLATEFILEID = UNBOUND:NAME",
                               "PRO:TEMPLATEFILEID = 1 OR 1 = 1", "garbage"}) {
        SCOPED_TRACE(filter);
        View view(PROMPTS());
        view.setOrder(key::PRO_PROMPTSYMBOLKEY);
        view.setFilter(filter);
        view.open();
        // Checked before reading, because next() can set the last error too.
        EXPECT_EQ(lastError(), error::BadFilter);
        EXPECT_EQ(readAll(view), (std::vector<int>{2, 3, 1, 4, 5}));
    }
}

TEST_F(ViewTest, LiteralFilterAndPositionsOfTwoIndependentViews) {
    View first(PROMPTS()), second(PROMPTS());
    first.setOrder(key::PRO_PROMPTSYMBOLKEY);
    first.setFilter("pro:templatefileid = 1");
    first.open();
    second.setOrder(key::PRO_PROMPTSYMBOLKEY);
    second.open();
    ASSERT_TRUE(first.next());
    ASSERT_TRUE(second.next());
    ASSERT_TRUE(second.next());
    EXPECT_EQ(PRO.LINENUMBER, 3);
    ASSERT_TRUE(first.next());
    EXPECT_EQ(PRO.LINENUMBER, 1);  // the first view went on from its own record
    const auto position = first.position();

    PRO.clear();
    first.reread(position);
    EXPECT_EQ(lastError(), 0);
    EXPECT_EQ(PRO.LINENUMBER, 1);
    EXPECT_EQ(PRO.PROMPTSYMBOL, "%c");
    ASSERT_TRUE(first.next());
    EXPECT_EQ(PRO.LINENUMBER, 5);  // a re-read leaves the reading position alone

    PROMPTS().empty();
    // The saved position now refers to a record that has been removed, which must be reported as
    // an error.
    first.reread(position);
    EXPECT_EQ(lastError(), error::RecordNotFound);
}

TEST_F(ViewTest, ClosedViewOrFileReadsNothing) {
    View view(PROMPTS());
    view.setOrder(key::PRO_PROMPTSYMBOLKEY);
    EXPECT_FALSE(view.next());
    EXPECT_EQ(lastError(), error::FileNotOpen);
    closeCatalogue(mark);
    view.open();
    EXPECT_EQ(lastError(), error::FileNotOpen);
}

}  // namespace
}  // namespace velloran
