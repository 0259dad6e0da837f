// A browse window open while this program imports again: whether the import ran with Read Again
// on the frame or with Process in the Read-templates window, the window reads the new catalogue
// before it acts, so every button acts on what it shows.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>

#include <filesystem>
#include <ostream>
#include <string>
#include <utility>

#include "platform/qt/list_control.h"
#include "shell/frame.h"
#include "support/gui.h"
#include "support/messages.h"

namespace velloran {
namespace {

using test::GuiSession;
constexpr const char* Title = "Browse the Templates File";
constexpr const char* Importer = "Read templates";
constexpr const char* Viewer = "View template file";

enum class ImportBy { ReadAgainKey, ReadAgainMenu, ReadTemplatesWindow };

class BrowseAfterImportTest : public ::testing::TestWithParam<ImportBy> {
protected:
    GuiSession session;
    test::RecordingMessages messages;  // after the session: it replaces the service's dialogs

    void SetUp() override {
        session.dir().write("tpl/A.tpl", "#TEMPLATE(A,'a')\n#PROMPT('Alpha',TEXT),%Alpha\n");
        session.dir().write("tpl/B.tpl", "#TEMPLATE(B,'b')\nx\nx\nx\n#PROMPT('Beta',TEXT),%Beta\n");
        session.start(FrameWindow);
        if (QWidget* frame = session.service().windowWidget(FrameTitle)) frame->resize(1200, 800);
        session.importTemplates("tpl");
        session.service().menuAction(FrameTitle, command::TemplatesAndPrompts)->trigger();
        session.idle();
        ASSERT_NE(list(1), nullptr);
    }
    void TearDown() override {
        session.service().postTo(FrameTitle, event::CloseWindow, 0);
        EXPECT_TRUE(session.ended());
        for (const auto& shown : messages.shown) ADD_FAILURE() << shown.title << ": " << shown.text;
    }

    qt::ListControl* list(ControlNumber n) {
        return dynamic_cast<qt::ListControl*>(session.service().controlWidget(Title, n));
    }
    std::string selectedCell(ControlNumber n, int column) {
        QAbstractItemModel* model = list(n)->view()->model();
        return model->data(model->index(list(n)->selectedRow() - 1, column))
            .toString()
            .toStdString();
    }
    std::string display(ControlNumber n) {
        return qobject_cast<QLineEdit*>(session.service().controlWidget(Title, n))
            ->text()
            .toStdString();
    }
    void clickRow(ControlNumber n, int row) {
        QTreeView* view = list(n)->view();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualRect(view->model()->index(row - 1, 0)).center());
        session.idle();
    }
    void clickButton(const char* title, ControlNumber n) {
        auto* button = qobject_cast<QPushButton*>(session.service().controlWidget(title, n));
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        session.idle();
    }
    void clickTab(int index) {
        auto* sheet = qobject_cast<QTabWidget*>(session.service().controlWidget(Title, 12));
        ASSERT_NE(sheet, nullptr);
        QTest::mouseClick(sheet->tabBar(), Qt::LeftButton, {},
                          sheet->tabBar()->tabRect(index).center());
        session.idle();
    }

    // The directory imported again, the way the test's parameter names.
    void importAgain(ImportBy how) {
        QWidget* frame = session.service().windowWidget(FrameTitle);
        switch (how) {
        case ImportBy::ReadAgainKey:
            frame->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
            QTest::keyClick(frame, Qt::Key_R, Qt::ControlModifier);
            session.idle();
            break;
        case ImportBy::ReadAgainMenu:
            session.service().menuAction(FrameTitle, command::ReadAgain)->trigger();
            session.idle();
            break;
        case ImportBy::ReadTemplatesWindow: {
            session.service().menuAction(FrameTitle, command::ReadTemplates)->trigger();
            session.idle();
            auto* entry = qobject_cast<QLineEdit*>(session.service().controlWidget(Importer, 4));
            ASSERT_NE(entry, nullptr);
            QTest::mouseClick(entry, Qt::LeftButton);
            QTest::keyClicks(entry, QString::fromStdString(session.dir().file("tpl") + "/"));
            clickButton(Importer, 7);  // Process
            clickButton(Importer, 8);  // Close
            ASSERT_EQ(session.service().windowWidget(Importer), nullptr);
            break;
        }
        }
    }

    // The viewer that View template opens: its file's name and selected line; it is closed.
    std::pair<std::string, int> viewTemplate() {
        clickButton(Title, 6);
        QWidget* viewer = session.service().windowWidget(Viewer);
        auto* lines = dynamic_cast<qt::ListControl*>(session.service().controlWidget(Viewer, 1));
        if (viewer == nullptr || lines == nullptr) return {"no viewer", 0};
        const auto seen = std::make_pair(
            std::filesystem::path(viewer->windowTitle().toStdString()).filename().string(),
            lines->selectedRow());
        session.service().postTo(Viewer, event::CloseWindow, 0);
        session.idle();
        return seen;
    }
};

TEST_P(BrowseAfterImportTest, ButtonsActOnTheNewCatalogueAtTheSelectedKey) {
    clickTab(0);     // "Symbol order": %Alpha, %Beta
    clickRow(2, 2);  // %Beta, in B.tpl
    ASSERT_EQ(display(4), "%Beta");
    ASSERT_TRUE(selectedCell(1, 0).ends_with("/B.tpl"));

    std::filesystem::remove(session.dir().file("tpl/B.tpl"));
    session.dir().write("tpl/0.tpl", "#TEMPLATE(Z,'zero')\nx\n#PROMPT('Gamma',TEXT),%Gamma\n");
    importAgain(GetParam());

    // The window shows the first prompt at or after %Beta, %Gamma, and its template 0.tpl, now
    // the first; the buttons act on them.
    EXPECT_EQ(display(4), "%Gamma");
    EXPECT_EQ(display(5), "Gamma");
    EXPECT_EQ(selectedCell(2, 1), "%Gamma");
    EXPECT_EQ(list(1)->selectedRow(), 1);
    EXPECT_TRUE(selectedCell(1, 0).ends_with("/0.tpl")) << selectedCell(1, 0);
    QApplication::clipboard()->clear();
    clickButton(Title, 8);  // Symbol to clipboard
    EXPECT_EQ(QApplication::clipboard()->text(), "%Gamma");
    EXPECT_EQ(display(4), "%Gamma");
    EXPECT_EQ(viewTemplate(), std::make_pair(std::string("0.tpl"), 3));
}

TEST_P(BrowseAfterImportTest, PerTemplateOrderKeepsItsPromptInTheSameFileAndStartsAnotherAtTop) {
    session.dir().write("tpl/A.tpl", "#TEMPLATE(A,'a')\n#PROMPT('Alpha',TEXT),%Alpha\n");
    session.dir().write(
        "tpl/B.tpl", "#TEMPLATE(B,'b')\n#PROMPT('Beta',TEXT),%Beta\n#PROMPT('Bold',CHECK),%Bold\n");
    session.dir().write("tpl/C.tpl",
                        "#TEMPLATE(C,'c')\n#PROMPT('Ant',TEXT),%Ant\n#PROMPT('Cyan',TEXT),%Cyan\n");
    importAgain(GetParam());
    clickTab(2);     // "Symbol order / file"
    clickRow(1, 2);  // B.tpl
    clickRow(2, 2);  // %Bold
    ASSERT_EQ(display(4), "%Bold");

    // A file before it: B.tpl gets another number, and its prompt stays selected.
    session.dir().write("tpl/0.tpl", "#TEMPLATE(Z,'zero')\n");
    importAgain(GetParam());
    EXPECT_TRUE(selectedCell(1, 0).ends_with("/B.tpl")) << selectedCell(1, 0);
    EXPECT_EQ(list(2)->view()->model()->rowCount(), 2);
    EXPECT_EQ(selectedCell(2, 1), "%Bold");
    EXPECT_EQ(display(4), "%Bold");

    // B.tpl gone: the next file, C.tpl, from the top of its prompts.
    std::filesystem::remove(session.dir().file("tpl/B.tpl"));
    importAgain(GetParam());
    EXPECT_TRUE(selectedCell(1, 0).ends_with("/C.tpl")) << selectedCell(1, 0);
    EXPECT_EQ(list(2)->selectedRow(), 1);
    EXPECT_EQ(selectedCell(2, 1), "%Ant");
    EXPECT_EQ(display(4), "%Ant");
    EXPECT_EQ(viewTemplate(), std::make_pair(std::string("C.tpl"), 2));
}

TEST_P(BrowseAfterImportTest, AnImportThatLeavesNothingEmptiesTheListsAndTheButtonsActOnBlanks) {
    clickRow(2, 2);  // %Beta
    ASSERT_EQ(display(4), "%Beta");
    std::filesystem::remove(session.dir().file("tpl/A.tpl"));
    std::filesystem::remove(session.dir().file("tpl/B.tpl"));
    importAgain(GetParam());

    EXPECT_EQ(list(1)->view()->model()->rowCount(), 0);
    EXPECT_EQ(list(2)->view()->model()->rowCount(), 0);
    EXPECT_EQ(display(4), "");
    EXPECT_EQ(display(5), "");
    EXPECT_FALSE(session.service().controlWidget(Title, 14)->isEnabled());  // the locator
    QApplication::clipboard()->setText("left over");
    clickButton(Title, 8);  // Symbol to clipboard
    EXPECT_EQ(QApplication::clipboard()->text(), "");
    QApplication::clipboard()->setText("left over");
    clickButton(Title, 7);  // Name to clipboard
    EXPECT_EQ(QApplication::clipboard()->text(), "");
    // A blank file name: the viewer has nothing to show.
    EXPECT_EQ(viewTemplate().second, 0);
}

const char* nameOf(ImportBy how) {
    switch (how) {
    case ImportBy::ReadAgainKey: return "ReadAgainKey";
    case ImportBy::ReadAgainMenu: return "ReadAgainMenu";
    case ImportBy::ReadTemplatesWindow: break;
    }
    return "ReadTemplatesWindow";
}
void PrintTo(ImportBy how, std::ostream* out) { *out << nameOf(how); }
std::string importName(const ::testing::TestParamInfo<ImportBy>& param) {
    return nameOf(param.param);
}

INSTANTIATE_TEST_SUITE_P(, BrowseAfterImportTest,
                         ::testing::Values(ImportBy::ReadAgainKey, ImportBy::ReadAgainMenu,
                                           ImportBy::ReadTemplatesWindow),
                         importName);

}  // namespace
}  // namespace velloran
