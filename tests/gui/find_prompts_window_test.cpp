#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include <filesystem>
#include <string>

#include "browse/hit_pager.h"
#include "catalogue/prompt_search.h"
#include "platform/qt/list_control.h"
#include "platform/search/case_fold.h"
#include "shell/frame.h"
#include "support/gui.h"

namespace velloran {
namespace {

using test::GuiSession;
constexpr const char* Title = "Find Prompts";
constexpr const char* Viewer = "View template file";
enum : ControlNumber { FindEntry = 2, HitList = 3, StatusText = 4, ViewButton = 5, CountText = 7 };
// Compared with the whole status text, so a change to the window's wording has to be made here
// too.
constexpr const char* FoundByScan =
    "Found by reading the whole catalogue: the search index is being built.";

class FindPromptsWindowTest : public ::testing::Test {
protected:
    GuiSession session;

    void SetUp() override {
        std::string many = "#TEMPLATE(Many,'Many prompts')\n";
        for (int i = 1; i <= 120; ++i)
            many +=
                "#PROMPT('Column " + std::to_string(i) + "',TEXT),%Col" + std::to_string(i) + "\n";
        session.dir().write("tpl/Many.tpl", many);
        session.dir().write("tpl/Alpha.tpl",
                            "#TEMPLATE(Alpha,'Alpha set')\nx\n#PROMPT('First name',TEXT),%First\n"
                            "#PROMPT('Width',SPIN(N3,0,9)),%Width\n");
        session.dir().write("tpl/Beta.tpl",
                            "#TEMPLATE(Beta,'Beta set')\n#PROMPT('Créer la fiche',TEXT),%Fiche\n"
                            "y\n#PROMPT('Zoom',CHECK),%Zoom\n");
        session.start(FrameWindow);
        session.importTemplates("tpl");
        if (QWidget* frame = session.service().windowWidget(FrameTitle)) frame->resize(1200, 800);
    }
    // Stops the background refresh while the session still exists, since the fixture's members are
    // destroyed only after TearDown.
    void TearDown() override { stopSearchIndexRefresh(); }

    // Builds the index now, as the refresh after the import does in its own time.
    void indexNow() {
        stopSearchIndexRefresh();
        std::string reason;
        ASSERT_TRUE(buildSearchIndex("", reason)) << reason;
    }
    // Where the index file would go stands a directory: the index cannot be built.
    void keepTheIndexFromBeingBuilt() {
        stopSearchIndexRefresh();
        std::filesystem::remove(session.dir().file(SearchIndexFileName));
        std::filesystem::create_directory(session.dir().file(SearchIndexFileName));
    }
    void openWindow() {
        QAction* find = session.service().menuAction(FrameTitle, command::FindPrompts);
        ASSERT_EQ(find->shortcut(), QKeySequence("Ctrl+Shift+F"));
        find->trigger();
        session.idle();
        ASSERT_NE(session.service().windowWidget(Title), nullptr);
    }
    qt::ListControl* hits() {
        return dynamic_cast<qt::ListControl*>(session.service().controlWidget(Title, HitList));
    }
    QLineEdit* entry() {
        return qobject_cast<QLineEdit*>(session.service().controlWidget(Title, FindEntry));
    }
    void type(const QString& text) {
        QTest::keyClicks(entry(), text);
        session.idle();
    }
    QString cell(int row, int column) {
        QAbstractItemModel* model = hits()->view()->model();
        return model->data(model->index(row - 1, column)).toString();
    }
    int rows() { return hits()->view()->model()->rowCount(); }
    QString count() {
        return qobject_cast<QLabel*>(session.service().controlWidget(Title, CountText))->text();
    }
    // Closes the viewer with its close box, as the user does.
    void closeViewer() {
        QWidget* viewer = session.service().windowWidget(Viewer);
        ASSERT_NE(viewer, nullptr);
        viewer->close();
        session.idle();
        EXPECT_EQ(session.service().windowWidget(Viewer), nullptr);
    }
    QString status() {
        return qobject_cast<QLabel*>(session.service().controlWidget(Title, StatusText))->text();
    }
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(hits()->view(), k, modifiers);
        session.idle();
    }
};

TEST_F(FindPromptsWindowTest, ListsWhatHoldsTheTextAsTheUserTypesCaseIgnored) {
    indexNow();
    openWindow();
    EXPECT_TRUE(entry()->hasFocus());
    EXPECT_EQ(rows(), 0);
    type("WID");
    ASSERT_EQ(rows(), 1);
    EXPECT_TRUE(cell(1, 0).endsWith("Alpha.tpl"));
    EXPECT_EQ(cell(1, 1), "4");
    EXPECT_EQ(cell(1, 2), "%Width");
    EXPECT_EQ(cell(1, 3), "Width");
    EXPECT_TRUE(cell(1, 4).startsWith("SPIN(N3,0,9"));
    EXPECT_EQ(status(), "");
    // The prompt text and the type are searched too; a letter more narrows the list.
    entry()->clear();
    // Finds "Créer la fiche", so case is ignored for accented letters too.
    type("CRÉ");
    ASSERT_EQ(rows(), 1);
    EXPECT_EQ(cell(1, 2), "%Fiche");
    entry()->clear();
    // Neither the symbol nor the name of %Zoom holds this text; its type, CHECK, does.
    type("check");
    ASSERT_EQ(rows(), 1);
    EXPECT_EQ(cell(1, 2), "%Zoom");
    type("x");
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(status(), "No prompt holds \"checkx\".");
    // With no hit there is nothing to view.
    EXPECT_FALSE(session.service().controlWidget(Title, ViewButton)->isEnabled());
}

TEST_F(FindPromptsWindowTest, PagesThroughManyHitsInImportOrder) {
    indexNow();
    openWindow();
    type("column");
    const int page = rows();
    // The paging checks need more hits than fit one page, and a page of several rows.
    ASSERT_GT(page, 3);
    ASSERT_LT(page, 120);
    EXPECT_EQ(cell(1, 2), "%Col1");
    hits()->view()->setFocus();
    key(Qt::Key_End);
    EXPECT_EQ(cell(rows(), 2), "%Col120");
    EXPECT_EQ(hits()->selectedRow(), rows());
    key(Qt::Key_Down);  // nothing after the last
    EXPECT_EQ(cell(hits()->selectedRow(), 2), "%Col120");
    key(Qt::Key_Home);
    key(Qt::Key_PageDown);
    // With 20 rows to a page the second page starts at %Col21, and Up then brings %Col20 in above
    // it. arg() replaces the %1 alone, as "%C" is no place marker. Symbol order would put %Col10
    // after %Col1; the hits come in the order of the file.
    EXPECT_EQ(cell(1, 2), QString("%Col%1").arg(page + 1));
    key(Qt::Key_Up);  // at the page's top: the row before it comes in
    EXPECT_EQ(cell(1, 2), QString("%Col%1").arg(page));
    EXPECT_EQ(hits()->selectedRow(), 1);
}

TEST_F(FindPromptsWindowTest, EnterAndADoubleClickViewTheHitAtItsLine) {
    indexNow();
    openWindow();
    type("zoom");
    ASSERT_EQ(rows(), 1);
    QTest::keyClick(entry(), Qt::Key_Return);
    session.idle();
    auto* lines = dynamic_cast<qt::ListControl*>(session.service().controlWidget(Viewer, 1));
    ASSERT_NE(lines, nullptr);
    EXPECT_TRUE(session.service().windowWidget(Viewer)->windowTitle().endsWith("Beta.tpl"));
    EXPECT_EQ(lines->selectedRow(), 4);
    closeViewer();
    EXPECT_TRUE(hits()->view()->hasFocus()) << "the focus is back on the hits";

    entry()->clear();
    type("%col12");  // %Col12 and %Col120
    ASSERT_EQ(rows(), 2);
    QTreeView* view = hits()->view();
    const QRect second = view->visualRect(view->model()->index(1, 0));
    // A double click begins with a click, which selects the row.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, second.center());
    session.idle();
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, second.center());
    session.idle();
    lines = dynamic_cast<qt::ListControl*>(session.service().controlWidget(Viewer, 1));
    ASSERT_NE(lines, nullptr);
    EXPECT_EQ(lines->selectedRow(), 121);
    closeViewer();
    EXPECT_TRUE(hits()->view()->hasFocus());
    EXPECT_EQ(hits()->selectedRow(), 2);
}

TEST_F(FindPromptsWindowTest, CountsItsHitsAndSaysWhenThereAreMoreThanItHasCounted) {
    // More prompts than the window counts beyond its first page.
    std::string lots = "#TEMPLATE(Lots,'Lots of prompts')\n";
    for (int i = 1; i <= HitPager::CountAhead + 100; ++i)
        lots += "#PROMPT('Lot " + std::to_string(i) + "',TEXT),%Lot" + std::to_string(i) + "\n";
    session.dir().write("tpl/Lots.tpl", lots);
    session.importTemplates("tpl");
    indexNow();
    openWindow();
    EXPECT_EQ(count(), "");
    type("lot");
    EXPECT_EQ(count(), QString("%1+ prompts").arg(rows() + HitPager::CountAhead));
    hits()->view()->setFocus();
    key(Qt::Key_End);  // the last page: how many lie between is not known
    EXPECT_EQ(count(), QString("%1+ prompts").arg(rows() + HitPager::CountAhead));

    struct Case {
        const char* text;
        const char* count;
    };
    const Case cases[] = {{"%lot1", "212 prompts"},  // 1, 10-19, 100-199, 1000-1100
                          {"column", "120 prompts"},
                          {"zoom", "1 prompt"},
                          {"zoomx", "0 prompts"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        entry()->clear();
        type(c.text);
        EXPECT_EQ(count(), c.count);
    }
    entry()->selectAll();
    QTest::keyClick(entry(), Qt::Key_Backspace);
    session.idle();
    EXPECT_EQ(count(), "");
}

TEST_F(FindPromptsWindowTest, WithoutAnIndexItReadsTheCatalogueAndSaysSo) {
    keepTheIndexFromBeingBuilt();
    openWindow();
    type("wid");
    ASSERT_EQ(rows(), 1);
    EXPECT_EQ(cell(1, 2), "%Width");
    EXPECT_EQ(status(), FoundByScan);
}

TEST_F(FindPromptsWindowTest, OnceTheIndexIsBuiltTheHitsAreFoundThroughIt) {
    keepTheIndexFromBeingBuilt();
    openWindow();
    type("wid");
    ASSERT_EQ(status(), FoundByScan);
    // Waits until that attempt is over, so that it cannot profit from the directory being removed
    // below and the success can come only from the next search.
    waitForSearchIndexRefresh();  // the refresh the search asked for failed
    // The file can be made now: the next search asks for it again, and once it stands the
    // window finds its hits anew, through the index, without a key pressed.
    std::filesystem::remove(session.dir().file(SearchIndexFileName));
    // The text becomes "widt", which still finds just %Width. The hit stays the same, and the
    // emptied status shows that it now comes from the index.
    type("t");
    waitForSearchIndexRefresh();
    // Lets the window react to the finished index and search again.
    session.idle();
    EXPECT_TRUE(searchIndexCurrent());
    EXPECT_EQ(status(), "");
    ASSERT_EQ(rows(), 1);
    EXPECT_EQ(cell(1, 2), "%Width");
}

// What another program writes into the index file reaches neither the list nor the viewer: the
// hits are the catalogue's (read through it, or through the index the window has made anew).
TEST_F(FindPromptsWindowTest, AChangedIndexFileNeverReachesTheListOrTheViewer) {
    indexNow();
    const std::string forged = session.dir().write("forged.tpl", "#TEMPLATE(F,'forged')\n");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(session.dir().file(SearchIndexFileName).c_str(), &db), SQLITE_OK);
    // The other program knows the index's tokenizer, as a writer of SEARCH itself must.
    ASSERT_EQ(searching::registerFolding(db), SQLITE_OK);
    const std::string sql =
        "UPDATE SEARCH SET TEMPLATEFILE = '" + forged +
        "', LINENUMBER = 1 WHERE PROMPTSYMBOL = "
        "'%Zoom'; INSERT INTO SEARCH (rowid, TEMPLATEFILE, LINENUMBER, PROMPTSYMBOL, PROMPTNAME, "
        "PROMPTTYPE) VALUES (9999, '" +
        forged + "', 1, '%Zoomed', 'Zoomed', 'TEXT')";
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK);
    openWindow();
    type("zoom");
    ASSERT_EQ(rows(), 1);
    EXPECT_TRUE(cell(1, 0).endsWith("/tpl/Beta.tpl")) << cell(1, 0).toStdString();
    EXPECT_EQ(cell(1, 1), "4");
    EXPECT_EQ(cell(1, 2), "%Zoom");
    QTest::keyClick(entry(), Qt::Key_Return);
    session.idle();
    auto* lines = dynamic_cast<qt::ListControl*>(session.service().controlWidget(Viewer, 1));
    ASSERT_NE(lines, nullptr);
    EXPECT_TRUE(session.service().windowWidget(Viewer)->windowTitle().endsWith("Beta.tpl"));
    EXPECT_EQ(lines->selectedRow(), 4);
    session.service().postTo(Viewer, event::CloseWindow, 0);
    session.idle();
}

TEST_F(FindPromptsWindowTest, TypingOnTheListGoesOnWithTheText) {
    indexNow();
    openWindow();
    type("co");
    hits()->view()->setFocus();
    // The key goes to the list, yet it must be added to "co" in the entry and take the focus
    // there. The "1" typed next must not replace what stands, giving "col1".
    QTest::keyClick(hits()->view(), 'l');
    session.idle();
    EXPECT_TRUE(entry()->hasFocus());
    type("1");
    EXPECT_EQ(entry()->text(), "col1");
    EXPECT_TRUE(entry()->hasFocus());
    EXPECT_EQ(cell(1, 2), "%Col1");
    // %Col2 to %Col9 do not hold "col1", so %Col10 follows %Col1 directly.
    EXPECT_EQ(cell(2, 2), "%Col10");
}

}  // namespace
}  // namespace velloran
