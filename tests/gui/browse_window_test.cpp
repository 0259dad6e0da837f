#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QToolTip>
#include <QTreeView>

#include "platform/qt/list_control.h"
#include "shell/frame.h"
#include "support/gui.h"
#include "support/store_check.h"

namespace velloran {
namespace {

using test::GuiSession;
constexpr const char* Title = "Browse the Templates File";
constexpr const char* Viewer = "View template file";

class BrowseWindowTest : public ::testing::Test {
protected:
    GuiSession session;

    void SetUp() override {
        // A small catalogue, imported as the Read-templates window does.
        session.dir().write("tpl/Alpha.tpl",
                            "#TEMPLATE(Alpha,'Alpha set')\nx\n#PROMPT('First name',TEXT),%First\n"
                            "#PROMPT('Width',SPIN(N3,0,9)),%Width\n");
        session.dir().write("tpl/Beta.tpl",
                            "#TEMPLATE(Beta,'Beta set')\n#PROMPT('Area',TEXT),%Area\n"
                            "y\ny\n#PROMPT('Zoom',CHECK),%Zoom\n");
        // A file without prompts adds nothing to the prompt list but still has its row in the
        // template list, where the stepping test lands on it.
        session.dir().write("tpl/Gamma.tpl", "#TEMPLATE(Gamma,'Gamma set')\nno prompts\n");
        session.start(FrameWindow);
        session.importTemplates("tpl");
        if (QWidget* frame = session.service().windowWidget(FrameTitle)) frame->resize(1200, 800);
        openBrowse();
    }
    void openBrowse() {
        session.service().menuAction(FrameTitle, command::TemplatesAndPrompts)->trigger();
        session.idle();
    }
    // Gives null when the control is not a list, so a test that is unsure of the window checks the
    // result before using it.
    qt::ListControl* list(ControlNumber n) {
        return dynamic_cast<qt::ListControl*>(session.service().controlWidget(Title, n));
    }
    // Rows count from 1, as selectedRow() does, while columns count from 0, as the Qt model does.
    // So cell(2, 1, 1) reads model index (0, 1) of the prompt list, the symbol in its first row.
    QString cell(ControlNumber n, int row, int column) {
        QAbstractItemModel* model = list(n)->view()->model();
        return model->data(model->index(row - 1, column)).toString();
    }
    QString display(ControlNumber n) {
        return qobject_cast<QLineEdit*>(session.service().controlWidget(Title, n))->text();
    }
    void press(ControlNumber n) {
        qobject_cast<QPushButton*>(session.service().controlWidget(Title, n))->click();
        session.idle();
    }
    // Moves the highlight without moving the keyboard focus. Tests that depend on the focus use
    // clickRow() instead.
    void selectRow(ControlNumber n, int row) {
        QTreeView* view = list(n)->view();
        view->setCurrentIndex(view->model()->index(row - 1, 0));  // as a click does
        session.idle();
    }
    // A click on a row of a list, with the mouse.
    void clickRow(ControlNumber n, int row) {
        QTreeView* view = list(n)->view();
        // visualRect() answers in viewport coordinates, which is why the click goes to the
        // viewport and not to the view.
        const QRect place = view->visualRect(view->model()->index(row - 1, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, place.center());
        session.idle();
    }
    QLineEdit* entry(ControlNumber n) {
        return qobject_cast<QLineEdit*>(session.service().controlWidget(Title, n));
    }
    QString selectedCell(ControlNumber n, int column) {
        return cell(n, list(n)->selectedRow(), column);
    }
};

TEST_F(BrowseWindowTest, LongTemplatePathsKeepTheirFileNamesInView) {
    const int width = list(1)->view()->header()->sectionSize(0);
    session.service().postTo(Title, event::CloseWindow, 0);
    session.idle();
    const std::string directory = "a-directory-whose-long-name-tells-the-files-nothing-apart";
    session.dir().write(directory + "/Customer-forms.tpl", "#TEMPLATE(Forms,'Forms')\n");
    session.importTemplates(directory);
    openBrowse();
    const QString path =
        QString::fromStdString(session.dir().file(directory) + "/Customer-forms.tpl");
    qt::ListControl* templates = list(1);
    ASSERT_NE(templates, nullptr);
    ASSERT_EQ(templates->cellText(1, 0), path);

    // The column keeps its width; what it draws loses the middle of the directory.
    EXPECT_EQ(templates->view()->header()->sectionSize(0), width);
    const QString shown = templates->shownText(1, 0);
    EXPECT_TRUE(shown.endsWith("/Customer-forms.tpl")) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(path.left(2))) << shown.toStdString();

    // The pointer resting on the row shows the whole path; a screen reader reads it whole.
    QTreeView* view = templates->view();
    const QPoint at = view->visualRect(view->model()->index(0, 0)).center();
    QHelpEvent hover(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view->viewport(), &hover);
    EXPECT_EQ(QToolTip::text(), path);
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(view);
    ASSERT_NE(table, nullptr);
    ASSERT_NE(table->tableInterface(), nullptr);
    QAccessibleInterface* first = table->tableInterface()->cellAt(0, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->text(QAccessible::Name), path);
}

TEST_F(BrowseWindowTest, OpensOnTheFirstPromptInSymbolOrderWithItsTemplate) {
    ASSERT_NE(list(1), nullptr);
    // Two prompts each from Alpha and Beta and none from Gamma, all held by one page.
    EXPECT_EQ(list(2)->view()->model()->rowCount(), 4);
    EXPECT_EQ(cell(2, 1, 1), "%Area");
    EXPECT_EQ(cell(2, 1, 0), "2");  // its line number, right-aligned in the first column
    EXPECT_EQ(display(4), "%Area");
    EXPECT_EQ(display(5), "Area");
    // The template list followed the prompt to its template.
    EXPECT_EQ(list(1)->selectedRow(), 2);
    EXPECT_TRUE(cell(1, 2, 0).endsWith("Beta.tpl"));
}

TEST_F(BrowseWindowTest, ClipboardButtonsCopyTheDisplays) {
    selectRow(2, 2);  // %First
    // The buttons run crosswise to the displays: 7 copies the name, shown in display 5, and 8
    // copies the symbol, shown in display 4.
    press(7);
    EXPECT_EQ(QApplication::clipboard()->text(), "First name");
    press(8);
    EXPECT_EQ(QApplication::clipboard()->text(), "%First");
}

TEST_F(BrowseWindowTest, ARightClickSelectsThePromptUnderThePointerWithItsTemplate) {
    // Symbol order: %Area (Beta), %First (Alpha), %Width (Alpha), %Zoom (Beta).
    test::onNextPopup(0);  // the context menu closed without a choice
    QTreeView* view = list(2)->view();
    QTest::mouseClick(view->viewport(), Qt::RightButton, {},
                      view->visualRect(view->model()->index(1, 0)).center());
    session.idle();
    // The window opened on row 1, so row 2 shows that the right click itself moved the highlight.
    // Model index 1 in the click is row 2 here.
    EXPECT_EQ(list(2)->selectedRow(), 2);
    EXPECT_EQ(display(4), "%First");
    EXPECT_EQ(display(5), "First name");
    EXPECT_TRUE(selectedCell(1, 0).endsWith("Alpha.tpl"));
    press(6);  // View template: the prompt that shows selected
    auto* lines = dynamic_cast<qt::ListControl*>(session.service().controlWidget(Viewer, 1));
    ASSERT_NE(lines, nullptr);
    EXPECT_TRUE(session.service().windowWidget(Viewer)->windowTitle().endsWith("Alpha.tpl"));
    EXPECT_EQ(lines->selectedRow(), 3);
    session.service().postTo(Viewer, event::CloseWindow, 0);
    session.idle();
}

TEST_F(BrowseWindowTest, ViewTemplateOpensTheSelectedFileAtThePromptsLine) {
    selectRow(2, 4);  // %Zoom, line 5 of Beta.tpl
    press(6);
    QWidget* viewer = session.service().windowWidget(Viewer);
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->windowTitle().endsWith("Beta.tpl"));
    auto* lines = dynamic_cast<qt::ListControl*>(session.service().controlWidget(Viewer, 1));
    ASSERT_NE(lines, nullptr);
    EXPECT_EQ(lines->selectedRow(), 5);
    session.service().postTo(Viewer, event::CloseWindow, 0);
    session.idle();
    EXPECT_EQ(session.service().windowWidget(Viewer), nullptr);
}

TEST_F(BrowseWindowTest, PerTemplateOrderFollowsTheTemplateList) {
    auto* sheet = qobject_cast<QTabWidget*>(session.service().controlWidget(Title, 12));
    ASSERT_NE(sheet, nullptr);
    sheet->setCurrentIndex(2);  // "Symbol order / file"
    session.idle();
    // The window opened on %Area, which put the template list on Beta.tpl, so the new order starts
    // with that file's two prompts, not with Alpha's.
    EXPECT_EQ(list(2)->view()->model()->rowCount(), 2);  // Beta's prompts
    EXPECT_EQ(cell(2, 1, 1), "%Area");
    selectRow(1, 1);  // Alpha.tpl
    EXPECT_EQ(list(2)->view()->model()->rowCount(), 2);
    EXPECT_EQ(cell(2, 1, 1), "%First");
    EXPECT_EQ(cell(2, 2, 1), "%Width");
}

TEST_F(BrowseWindowTest, TwoBrowseWindowsBrowseIndependently) {
    openBrowse();
    // Both windows have the same title, so a lookup by title cannot tell them apart. The test goes
    // through the subwindow objects instead.
    const auto subs = session.service().windowWidget(FrameTitle)->findChildren<QMdiSubWindow*>();
    ASSERT_EQ(subs.size(), 2);
    auto lists = [&](int which) {
        std::vector<qt::ListControl*> found;  // in creation order: the template list first
        for (QWidget* w : subs[which]->findChildren<QWidget*>()) {
            if (auto* l = dynamic_cast<qt::ListControl*>(w)) found.push_back(l);
        }
        return found;
    };
    ASSERT_EQ(lists(0).size(), 2);
    QTreeView* second = lists(1)[1]->view();
    // Model index 2 is row 3. The other window must stay on row 1, where it opened.
    second->setCurrentIndex(second->model()->index(2, 0));
    session.idle();
    EXPECT_EQ(lists(1)[1]->selectedRow(), 3);
    EXPECT_EQ(lists(0)[1]->selectedRow(), 1);
}

TEST_F(BrowseWindowTest, ResizeRefillsThePagesToTheNewNumberOfRows) {
    QWidget* window = session.service().windowWidget(Title);
    const int before = list(2)->pageSize();
    const QRect listBefore = list(2)->geometry();
    window->resize(window->width(), window->height() + 200);
    session.idle();
    // The number of rows filled would not show the growth, since all four prompts were listed
    // already. pageSize() tells how many would fit.
    EXPECT_GT(list(2)->pageSize(), before);
    EXPECT_GT(list(2)->geometry().height(), listBefore.height());
    EXPECT_EQ(list(2)->view()->model()->rowCount(), 4);  // every prompt fits now
    window->resize(100, 100);                            // smaller than it opened: refused
    session.idle();
    // The lists reached this right edge at the opening size, so a window at least as wide has not
    // shrunk past them.
    EXPECT_GE(window->width(), listBefore.right());
}

TEST_F(BrowseWindowTest, TypingOnThePromptListFillsTheLocatorAndALocateGivesTheListTheFocus) {
    const struct {
        const char* name;
        bool keysBeforeTheFocusMoves;  // typed faster than the window takes them
        Qt::Key accept;
    } cases[] = {{"typed at once, Enter", true, Qt::Key_Return},
                 {"typed key by key, Enter", false, Qt::Key_Return},
                 {"typed key by key, Tab", false, Qt::Key_Tab}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts every round from the same state: the round before left the highlight on %Zoom.
        clickRow(2, 1);
        ASSERT_EQ(QApplication::focusWidget(), list(2)->view());
        if (c.keysBeforeTheFocusMoves) {
            // All three keys go to the list before the window handles any of them, so the later
            // two must reach the locator although the focus has not moved yet.
            QTest::keyClicks(list(2)->view(), "%wi");
            session.idle();
        } else {
            QTest::keyClicks(list(2)->view(), "%");
            session.idle();
            // The first key alone has to move the focus, because the rest is typed into the
            // locator itself.
            ASSERT_EQ(QApplication::focusWidget(), entry(14));
            QTest::keyClicks(entry(14), "wi");
            session.idle();
        }
        EXPECT_EQ(entry(14)->text(), "%wi");
        QTest::keyClick(QApplication::focusWidget(), c.accept);
        session.idle();
        // "%wi" finds %Width, so case is ignored. It is row 3, which is why Down then reaches
        // %Zoom in row 4.
        EXPECT_EQ(selectedCell(2, 1), "%Width");
        EXPECT_EQ(display(4), "%Width");
        EXPECT_EQ(entry(14)->text(), "");  // empty again after the jump
        // The list has the keyboard again: Down moves its highlight.
        EXPECT_EQ(QApplication::focusWidget(), list(2)->view());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        session.idle();
        EXPECT_EQ(selectedCell(2, 1), "%Zoom");
    }
}

TEST_F(BrowseWindowTest, StatusBarSaysBrowsingRecordsWhileAListHasTheFocus) {
    auto* frame = qobject_cast<QMainWindow*>(session.service().windowWidget(FrameTitle));
    ASSERT_NE(frame, nullptr);
    clickRow(1, 1);
    EXPECT_EQ(frame->statusBar()->currentMessage(), "Browsing Records");
    QTest::mouseClick(entry(4), Qt::LeftButton);  // the Symbol display
    // Read without session.idle(), so the message has to be gone once the click has been handled.
    EXPECT_EQ(frame->statusBar()->currentMessage(), "");
    clickRow(2, 2);
    EXPECT_EQ(frame->statusBar()->currentMessage(), "Browsing Records");
}

TEST_F(BrowseWindowTest, TemplateListStepsByTheFileNameAfterItsDirectory) {
    clickRow(1, 1);
    // Paths that all begin with a slash could not be told apart by their first letter, so the
    // steps below can only work on the part after the last slash.
    ASSERT_TRUE(selectedCell(1, 0).startsWith("/"));  // the list shows whole paths
    const struct {
        const char* key;
        const char* file;
    } steps[] = {{"b", "/Beta.tpl"},  {"g", "/Gamma.tpl"}, {"A", "/Alpha.tpl"},
                 {"b", "/Beta.tpl"},  {"b", "/Beta.tpl"},  // the only one: it stays
                 {"c", "/Gamma.tpl"},   // no name begins with it: the next name after it
                 {"z", "/Gamma.tpl"}};  // nothing after it: the last
    for (const auto& step : steps) {
        SCOPED_TRACE(step.key);
        // Each step starts from the row the one before it reached. "A" goes from Gamma.tpl back up
        // to Alpha.tpl, so the search is not limited to the rows below.
        QTest::keyClicks(list(1)->view(), step.key);
        session.idle();
        EXPECT_TRUE(selectedCell(1, 0).endsWith(step.file)) << selectedCell(1, 0).toStdString();
    }
}

TEST_F(BrowseWindowTest, AValueOfAnotherStorageClassIsReportedAsDamageNeverReadInCircles) {
    // The window is closed before the file is changed, so the damaged record is met by a fresh
    // opening. %Zoom was last in symbol order already and keeps its place; only its storage class
    // differs.
    session.service().postTo(Title, event::CloseWindow, 0);
    session.idle();
    // Another program stores a blob as a symbol: it sorts after every text, so a list reading on
    // from it would meet the first record again.
    ASSERT_EQ(test::execOn(session.dir().file("PROMPTS.sqlite"),
                           "UPDATE PROMPTS SET PROMPTSYMBOL = CAST(PROMPTSYMBOL AS BLOB) "
                           "WHERE PROMPTSYMBOL = '%Zoom'"),
              0);
    QString title, text;
    // Set before openBrowse(), because the error box comes up during that call and has to be
    // answered there. The texts are copied out, as the box is gone when they are checked.
    test::onNextModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        EXPECT_TRUE(test::clickButton(box, "OK"));
    });
    openBrowse();
    EXPECT_EQ(title, "Record Retrieval Error");
    EXPECT_TRUE(text.contains("PROMPTS")) << text.toStdString();
    // The window gave up reading and closed; the program goes on.
    EXPECT_EQ(session.service().windowWidget(Title), nullptr);
    EXPECT_NE(session.service().windowWidget(FrameTitle), nullptr);
}

}  // namespace
}  // namespace velloran
