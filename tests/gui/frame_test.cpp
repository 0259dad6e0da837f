#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QTextBrowser>
#include <QTreeView>

#include <sys/file.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <functional>

#include "import/read_templates_window.h"
#include "platform/qt/list_control.h"
#include "shell/frame.h"
#include "support/gui.h"
#include "support/store_check.h"

namespace velloran {
namespace {

using test::GuiSession;

// Processes events until `done` holds, for up to ten seconds; answers whether it came to hold.
bool waitFor(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// The fixture keeps no widget pointers: the helpers look the frame, its actions and its area up
// anew on each call, so a test that closes a window gets the present state. googletest makes a new
// fixture, and so a new session, for each test.
class FrameTest : public ::testing::Test {
protected:
    GuiSession session;

    void SetUp() override { session.start(FrameWindow); }
    QMainWindow* frame() {
        // Null when no window has that title or when it is no QMainWindow, for qobject_cast passes
        // null through.
        return qobject_cast<QMainWindow*>(session.service().windowWidget(FrameTitle));
    }
    // This function shares its name with the namespace `command`. In `command(command::Tile)` both
    // work, because a name before `::` is looked up without regard to functions.
    QAction* command(ControlNumber n) { return session.service().menuAction(FrameTitle, n); }
    void choose(ControlNumber n) {
        QAction* action = command(n);
        // A failed ASSERT leaves this helper only, not the test that called it; the failure is
        // recorded and the test goes on with its next line.
        ASSERT_NE(action, nullptr) << n;
        action->trigger();
        session.idle();
    }
    // Needs an open frame, for the result of `frame()` is used directly.
    QMdiArea* area() { return frame()->findChild<QMdiArea*>("area"); }
};

TEST_F(FrameTest, MenusCarryEveryCommandInOrderWithTheirStatusTexts) {
    ASSERT_NE(frame(), nullptr);
    EXPECT_EQ(frame()->windowTitle(), FrameTitle);
    const char* items[] = {"Read templates",
                           "Read Again",
                           "&Print Setup ...",
                           "E&xit",
                           "Cu&t",
                           "&Copy",
                           "&Paste",
                           "Preferences...",
                           "Templates and Prompts",
                           "Find Prompts...",
                           "T&ile",
                           "&Cascade",
                           "&Arrange Icons",
                           "&Contents",
                           "&Search for Help On...",
                           "&How to Use Help",
                           "About Velloran"};
    for (int i = 0; i < static_cast<int>(std::size(items)); ++i) {
        // Command numbers are negative and run on from -1 in the order of the list: index 0, "Read
        // templates", is -1 and index 16, "About Velloran", is -17. A label put in the middle
        // shifts the number expected for each one after it.
        QAction* action = command(-(i + 1));
        ASSERT_NE(action, nullptr) << i;
        EXPECT_EQ(action->text(), items[i]);
    }
    QStringList menus;
    for (QAction* menu : frame()->menuBar()->actions()) menus << menu->text();
    EXPECT_EQ(menus, (QStringList{"&File", "&Edit", "&Browse", "&Window", "&Help"}));

    struct Case {
        ControlNumber command;
        const char* status;
    };
    // The order matters: an empty status follows a filled one, so "Setup printer" must be cleared
    // by ReadTemplates, and the Find Prompts text by About, rather than linger.
    const Case cases[] = {{command::PrintSetup, "Setup printer"},
                          {command::ReadTemplates, ""},
                          {command::TemplatesAndPrompts, ""},
                          {command::FindPrompts, "Find prompts by their symbol, name or type"},
                          {command::About, ""},
                          {command::Paste, "Paste contents of Windows Clipboard"}};
    for (const auto& c : cases) {
        // Sends the frame the same status tip event that hovering over the menu item would,
        // without opening a menu.
        command(c.command)->showStatusText(frame());
        EXPECT_EQ(frame()->statusBar()->currentMessage(), c.status) << c.command;
    }
    // Four sections: the status text and three empty ones of their own widths.
    const auto sections = frame()->statusBar()->findChildren<QLabel*>();
    // The status text is the bar's own message and no label, so only the three empty sections are
    // found. The indexing below relies on this count.
    ASSERT_EQ(sections.size(), 3);
    EXPECT_GT(sections[1]->width(), sections[0]->width());
    EXPECT_GT(sections[0]->width(), sections[2]->width());
}

TEST_F(FrameTest, AMenuOpenedWithItsLetterShowsItsFirstItemsStatusTextAtOnce) {
    // The user works in a list that has a status text of its own, the pointer over it.
    choose(command::FindPrompts);
    auto* list = dynamic_cast<qt::ListControl*>(session.service().controlWidget("Find Prompts", 3));
    ASSERT_NE(list, nullptr);
    frame()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame()));
    QTest::mouseClick(list->view()->viewport(), Qt::LeftButton);
    QTest::mouseMove(list->view()->viewport());
    session.idle();
    ASSERT_EQ(frame()->statusBar()->currentMessage(), "Browsing Records");
    struct Case {
        Qt::Key letter;
        const char* status;
    };
    const Case cases[] = {{Qt::Key_E, "Remove item to Windows Clipboard"},
                          {Qt::Key_W, "Make all open windows visible"},
                          {Qt::Key_F, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        QTest::keyClick(QApplication::focusWidget(), c.letter, Qt::AltModifier);
        ASSERT_TRUE(
            waitFor([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }));
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QApplication::processEvents();
        EXPECT_EQ(frame()->statusBar()->currentMessage(), c.status);
        QTest::keyClick(menu, Qt::Key_Escape);
        ASSERT_TRUE(waitFor([] { return QApplication::activePopupWidget() == nullptr; }));
        QTest::keyClick(frame()->menuBar(), Qt::Key_Escape);
        QApplication::processEvents();
    }
    // Back in the list, its own text shows again.
    EXPECT_TRUE(list->view()->hasFocus());
    EXPECT_EQ(frame()->statusBar()->currentMessage(), "Browsing Records");
}

TEST_F(FrameTest, TheStatusBarAndItsSectionsAreNamedForScreenReaders) {
    const auto name = [](QWidget* widget) {
        return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
    };
    EXPECT_EQ(name(frame()->statusBar()), "Status");
    QStringList sections;
    for (QLabel* section : frame()->statusBar()->findChildren<QLabel*>()) sections << name(section);
    EXPECT_EQ(sections, (QStringList{"Status section 2", "Status section 3", "Status section 4"}));
    // The import's progress bar shows no text of its own.
    choose(command::ReadTemplates);
    QWidget* progress = session.service().controlWidget("Read templates", 6);
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(name(progress), "Import progress");
    session.service().postTo("Read templates", event::CloseWindow, 0);
    session.idle();
}

TEST_F(FrameTest, ExitAndTheCloseBoxEndTheProgram) {
    choose(command::Exit);
    EXPECT_TRUE(session.ended());
}

TEST_F(FrameTest, CloseBoxEndsTheProgramWithBrowseWindowsOpen) {
    choose(command::TemplatesAndPrompts);
    choose(command::TemplatesAndPrompts);
    EXPECT_EQ(area()->subWindowList().size(), 2);
    // One thread for the frame and one for each of the two browse windows.
    EXPECT_EQ(session.service().liveThreads(), 3);
    frame()->close();
    EXPECT_TRUE(session.ended());
}

TEST_F(FrameTest, OwnCommandsWaitWhileACalledWindowIsOpen) {
    choose(command::TemplatesAndPrompts);
    choose(command::About);
    ASSERT_NE(session.service().windowWidget("About Velloran"), nullptr);
    EXPECT_FALSE(command(command::ReadTemplates)->isEnabled());
    EXPECT_FALSE(command(command::TemplatesAndPrompts)->isEnabled());
    EXPECT_FALSE(command(command::About)->isEnabled());
    EXPECT_TRUE(command(command::Tile)->isEnabled());
    // The browse window stays usable meanwhile.
    EXPECT_TRUE(area()->subWindowList().front()->isEnabled());
    // The close event is posted, not carried out here, so the commands may be looked at again only
    // after the session has been idle.
    session.service().postTo("About Velloran", event::CloseWindow, 0);
    session.idle();
    EXPECT_TRUE(command(command::ReadTemplates)->isEnabled());
    EXPECT_TRUE(command(command::About)->isEnabled());
}

TEST_F(FrameTest, ClosingDuringAnImportSaysSoAtOnceAndEndsWithTheImportWhole) {
    for (const char* name : {"a", "b", "c"}) {
        session.dir().write(std::string("tpl/") + name + ".tpl",
                            std::string("#TEMPLATE(") + name + ",'" + name +
                                "')\n#PROMPT('Name',TEXT),%" + name + "\n");
    }
    // Another program holds b.tpl while the import comes to it: the import waits for it.
    const int holder = ::open(session.dir().file("tpl/b.tpl").c_str(), O_RDONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);

    choose(command::ReadTemplates);
    auto* entry = qobject_cast<QLineEdit*>(session.service().controlWidget("Read templates", 4));
    auto* processing = qobject_cast<QLabel*>(session.service().controlWidget("Read templates", 10));
    auto* process =
        qobject_cast<QPushButton*>(session.service().controlWidget("Read templates", 7));
    ASSERT_TRUE(entry && processing && process);
    QTest::keyClicks(entry, QString::fromStdString(session.dir().file("tpl") + "/"));
    QTest::mouseClick(process, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return processing->text() == "b.tpl"; }));

    frame()->close();  // the close box
    EXPECT_EQ(frame()->statusBar()->currentMessage(), ImportClosingText);
    // The menus' status texts do not hide it, the window goes on showing the file being read,
    // and the frame's own commands stay disabled.
    command(command::PrintSetup)->showStatusText(frame());
    EXPECT_EQ(frame()->statusBar()->currentMessage(), ImportClosingText);
    EXPECT_EQ(processing->text(), "b.tpl");
    EXPECT_FALSE(command(command::ReadTemplates)->isEnabled());
    EXPECT_FALSE(command(command::TemplatesAndPrompts)->isEnabled());

    flock(holder, LOCK_UN);
    ::close(holder);
    EXPECT_TRUE(session.ended());
    EXPECT_EQ(test::queryOn("PROMPTS.sqlite",
                            "SELECT group_concat(PROMPTSYMBOL, ' ') FROM PROMPTS ORDER BY rowid"),
              "%a %b %c");
    EXPECT_TRUE(test::catalogueIsSound(session.dir().path()));
}

TEST_F(FrameTest, ClosingDuringReadAgainSaysSoAtOnceAndEndsWithTheImportWhole) {
    session.dir().write("tpl/a.tpl", "#TEMPLATE(a,'a')\n#PROMPT('Name',TEXT),%a\n");
    session.dir().write("tpl/b.tpl", "#TEMPLATE(b,'b')\n#PROMPT('Name',TEXT),%b\n");
    session.importTemplates("tpl");
    session.dir().write("tpl/c.tpl", "#TEMPLATE(c,'c')\n#PROMPT('Name',TEXT),%c\n");
    const int holder = ::open(session.dir().file("tpl/b.tpl").c_str(), O_RDONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);

    frame()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame()));
    QTest::keyClick(frame(), Qt::Key_R, Qt::ControlModifier);  // File > Read Again
    frame()->close();
    EXPECT_EQ(frame()->statusBar()->currentMessage(), ImportClosingText);

    flock(holder, LOCK_UN);
    ::close(holder);
    EXPECT_TRUE(session.ended());
    EXPECT_EQ(test::queryOn("PROMPTS.sqlite",
                            "SELECT group_concat(PROMPTSYMBOL, ' ') FROM PROMPTS ORDER BY rowid"),
              "%a %b %c");
}

TEST_F(FrameTest, ClosingAnIdleFrameSaysNothingOfAnImport) {
    choose(command::ReadTemplates);
    frame()->close();
    EXPECT_NE(frame()->statusBar()->currentMessage(), ImportClosingText);
    EXPECT_TRUE(session.ended());
}

TEST_F(FrameTest, WindowMenuArrangesAndListsTheChildWindows) {
    choose(command::TemplatesAndPrompts);
    choose(command::TemplatesAndPrompts);
    const auto subs = area()->subWindowList();
    ASSERT_EQ(subs.size(), 2);
    choose(command::Tile);
    EXPECT_FALSE(subs[0]->geometry().intersects(subs[1]->geometry()));
    choose(command::Cascade);
    // Together these two tell a cascade from its neighbours: different corners rule out windows
    // stacked on one spot, and the overlap rules out the tiled layout left by the step before.
    EXPECT_NE(subs[0]->pos(), subs[1]->pos());
    EXPECT_TRUE(subs[0]->geometry().intersects(subs[1]->geometry()));

    QMenu* windowMenu = nullptr;
    for (QMenu* menu : frame()->menuBar()->findChildren<QMenu*>()) {
        if (menu->title() == "&Window") windowMenu = menu;
    }
    ASSERT_NE(windowMenu, nullptr);
    // Emitting the signal by hand lets the menu bring its window list up to date without popping
    // up, which would need a user to close it.
    emit windowMenu->aboutToShow();
    int listed = 0;
    for (QAction* a : windowMenu->actions())
        listed += a->text().contains("Browse the Templates File");
    EXPECT_EQ(listed, 2);
}

TEST_F(FrameTest, ChildWindowsStayWithinReachOfAFrameSmallerThanThey) {
    // The frame at its opening size is smaller than a browse window.
    const QSize frameSize = frame()->size();
    QWidget* view = area()->viewport();
    for (int i = 0; i < 3; ++i) {
        choose(command::TemplatesAndPrompts);
        QMdiSubWindow* sub = area()->activeSubWindow();
        ASSERT_NE(sub, nullptr);
        EXPECT_TRUE(view->rect().contains(sub->geometry().topLeft()))
            << i << ": " << sub->x() << "," << sub->y();
        // Guards the premise: a window wider than the view can't fit, which is why only its top
        // left corner is required to be inside.
        EXPECT_GT(sub->width(), view->width());
    }
    // The area scrolls to every part of a window, its close box and buttons included.
    QScrollBar* across = area()->horizontalScrollBar();
    QScrollBar* down = area()->verticalScrollBar();
    EXPECT_TRUE(across->isVisible());
    EXPECT_TRUE(down->isVisible());
    across->setValue(across->maximum());
    down->setValue(down->maximum());
    for (QMdiSubWindow* sub : area()->subWindowList()) {
        // QRect's `right()` is the last column within the rectangle, so in a view 400 wide the
        // limit is 399. At the ends of both scroll bars no window may reach past it, or some part
        // could never be scrolled to.
        EXPECT_LE(sub->geometry().right(), view->width() - 1);
        EXPECT_LE(sub->geometry().bottom(), view->height() - 1);
    }
    // A window opened while the area is scrolled opens where the user looks.
    choose(command::TemplatesAndPrompts);
    QMdiSubWindow* fourth = area()->activeSubWindow();
    // Child geometry is relative to the viewport and moves with scrolling, so the check needs no
    // correction for the scroll position.
    EXPECT_TRUE(view->rect().contains(fourth->geometry().topLeft()))
        << fourth->x() << "," << fourth->y();
    choose(command::Tile);
    EXPECT_EQ(frame()->size(), frameSize);
    choose(command::Cascade);
    EXPECT_EQ(frame()->size(), frameSize);
}

TEST_F(FrameTest, NewChildWindowsOpenWhollyInsideAnAreaTheyFitIn) {
    frame()->resize(1240, 940);
    session.idle();
    QWidget* view = area()->viewport();
    for (int i = 0; i < 4; ++i) {
        choose(command::TemplatesAndPrompts);
        QMdiSubWindow* sub = area()->activeSubWindow();
        ASSERT_NE(sub, nullptr);
        ASSERT_LT(sub->width(), view->width());
        EXPECT_TRUE(view->rect().contains(sub->geometry()))
            << i << ": " << sub->x() << "," << sub->y();
    }
}

TEST_F(FrameTest, ControlF4ClosesTheActiveChildWindowAsItsCloseBoxDoes) {
    session.dir().write("tpl/One.tpl", "#TEMPLATE(One,'One')\n#PROMPT('Name',TEXT),%Name\n");
    session.importTemplates("tpl");
    frame()->resize(1400, 900);
    choose(command::TemplatesAndPrompts);
    QTest::mouseClick(
        qobject_cast<QPushButton*>(session.service().controlWidget("Browse the Templates File", 6)),
        Qt::LeftButton);
    session.idle();
    // The browse window and the viewer opened from it, each on its own thread beside the frame's.
    // The live count therefore goes from 3 to 2 to 1 as they close.
    ASSERT_EQ(area()->subWindowList().size(), 2);
    // Qt reports a focus widget only while one of the program's windows is active, and the key
    // presses below start from that widget.
    QVERIFY(QTest::qWaitForWindowActive(frame()));
    auto pressControlF4 = [this] {
        QWidget* focused = QApplication::focusWidget();
        QTest::keyClick(focused != nullptr ? focused : frame(), Qt::Key_F4, Qt::ControlModifier);
        session.idle();
    };
    // First the viewer, then the browse window that called it, each through its procedure.
    ASSERT_EQ(area()->activeSubWindow()->windowTitle().left(16), "Viewing template");
    pressControlF4();
    ASSERT_EQ(area()->subWindowList().size(), 1);
    EXPECT_EQ(session.service().liveThreads(), 2);
    // Makes the target of the next key press certain, whatever the area activated when the viewer
    // went.
    area()->setActiveSubWindow(area()->subWindowList().front());
    pressControlF4();
    EXPECT_TRUE(area()->subWindowList().isEmpty());
    EXPECT_EQ(session.service().liveThreads(), 1);
    // With no child window left the frame stays.
    pressControlF4();
    EXPECT_NE(frame(), nullptr);
    EXPECT_EQ(session.service().liveThreads(), 1);
}

TEST_F(FrameTest, HelpShowsTheProgramsOwnPages) {
    choose(command::HelpContents);
    auto* page = QApplication::instance()->findChild<QTextBrowser*>("help-page");
    // Top-level windows are not QObject children of the application, so a page inside one is found
    // only by going through them.
    if (page == nullptr) {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* found = w->findChild<QTextBrowser*>("help-page")) page = found;
        }
    }
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->source().toString().endsWith("contents.html"));
    EXPECT_FALSE(page->toPlainText().isEmpty());
    // The page names the version of the program that shows it.
    EXPECT_TRUE(page->toPlainText().contains("Version " VELLORAN_VERSION))
        << page->toPlainText().left(200).toStdString();
    choose(command::HelpOnHelp);
    // Read through the pointer found earlier, so the help window has to be used again for the
    // second page, not replaced.
    EXPECT_TRUE(page->source().toString().endsWith("using-help.html"));
    choose(command::HelpSearch);
    QLineEdit* query = page->window()->findChild<QLineEdit*>("help-query");
    ASSERT_NE(query, nullptr);
    query->setText("clipboard");
    // Nothing waits between setting the text and counting, so the results have to be filled in
    // while `setText` runs.
    EXPECT_GT(page->window()->findChild<QListWidget*>("help-results")->count(), 0);
}

TEST_F(FrameTest, HelpSearchListsHeadingsWithSnippetsAndEnterOpensAResult) {
    choose(command::HelpSearch);
    QWidget* help = test::visibleTopLevel("help");
    ASSERT_NE(help, nullptr);
    auto* query = help->findChild<QLineEdit*>("help-query");
    auto* results = help->findChild<QListWidget*>("help-results");
    auto* page = help->findChild<QTextBrowser*>("help-page");
    ASSERT_TRUE(query != nullptr && results != nullptr && page != nullptr);
    query->clear();
    QTest::keyClicks(query, "clipboard");
    // More than one, because the second row is opened at the end.
    ASSERT_GT(results->count(), 1);
    QStringList headings;
    for (int i = 0; i < results->count(); ++i) {
        const QListWidgetItem* row = results->item(i);
        headings << row->text();
        // A row's heading and its snippet are apart, and the snippet shows the word looked for.
        const QString snippet = row->data(Qt::UserRole + 1).toString();
        EXPECT_TRUE(snippet.contains("clipboard", Qt::CaseInsensitive)) << snippet.toStdString();
        EXPECT_FALSE(snippet.startsWith(row->text())) << snippet.toStdString();
        // Room for two lines of text, less two pixels: with a font height of 17 the row must be
        // taller than 32.
        EXPECT_GT(results->visualItemRect(row).height(), 2 * query->fontMetrics().height() - 2);
    }
    EXPECT_TRUE(headings.contains("Copying a name or a symbol"))
        << headings.join(" | ").toStdString();

    // Enter opens the first result and keeps the search.
    QTest::keyClick(query, Qt::Key_Return);
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(page->source().fragment(), results->item(0)->data(Qt::UserRole).toString());
    EXPECT_EQ(query->text(), "clipboard");
    choose(command::HelpSearch);
    EXPECT_EQ(results->count(), headings.size());
    // Down the list, Enter there opens the row chosen.
    results->setCurrentRow(1);
    // The key goes to the entry although the row was chosen in the list, so the entry must act on
    // the list's current row. Key_Enter is the keypad's key and Key_Return, used above, the main
    // one.
    QTest::keyClick(query, Qt::Key_Enter);
    EXPECT_EQ(page->source().fragment(), results->item(1)->data(Qt::UserRole).toString());
}

// The help's search ignores letter case as the program's other searches do, accented letters
// included; the snippet shows the word as the page has it.
TEST_F(FrameTest, HelpSearchIgnoresTheLetterCaseOfAccentedLetters) {
    choose(command::HelpSearch);
    QWidget* help = test::visibleTopLevel("help");
    ASSERT_NE(help, nullptr);
    auto* query = help->findChild<QLineEdit*>("help-query");
    auto* results = help->findChild<QListWidget*>("help-results");
    ASSERT_TRUE(query != nullptr && results != nullptr);
    query->clear();
    QTest::keyClicks(query, QString::fromUtf8("CR\u00C9ER"));
    QStringList headings;
    QString snippet;
    for (int i = 0; i < results->count(); ++i) {
        headings << results->item(i)->text();
        if (headings.back() == "Finding prompts anywhere")
            snippet = results->item(i)->data(Qt::UserRole + 1).toString();
    }
    ASSERT_TRUE(headings.contains("Finding prompts anywhere"))
        << headings.join(" | ").toStdString();
    EXPECT_TRUE(snippet.contains(QString::fromUtf8("\"Cr\u00E9er\""))) << snippet.toStdString();
}

TEST_F(FrameTest, EditCommandsWorkOnTheFocusedControl) {
    choose(command::ReadTemplates);
    auto* entry = qobject_cast<QLineEdit*>(session.service().controlWidget("Read templates", 4));
    ASSERT_NE(entry, nullptr);
    entry->setFocus();
    entry->setText("/some/where/");
    entry->selectAll();
    // Emptied first, so text left from earlier can't make the copy look as if it had worked.
    QApplication::clipboard()->clear();
    choose(command::Copy);
    EXPECT_EQ(QApplication::clipboard()->text(), "/some/where/");
    // Relies on Copy having left the selection alone; Paste then has to bring back what Cut
    // removed.
    choose(command::Cut);
    EXPECT_EQ(entry->text(), "");
    choose(command::Paste);
    EXPECT_EQ(entry->text(), "/some/where/");
    session.service().postTo("Read templates", event::CloseWindow, 0);
    session.idle();
}

}  // namespace
}  // namespace velloran
