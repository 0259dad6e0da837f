/*
 * Opens the template viewer on real files and checks what its list shows, how it moves and when
 * its call returns. A test writes a file into the session's directory, starts ViewTemplate on a
 * thread of its own and lets the session go idle before it looks at any widget. Shown then reads
 * the list, while keys, clicks, wheel turns and posted events drive it. Where a file's lock keeps
 * a viewer waiting, the tests use until() with its time limit, and go idle only after letting the
 * lock go.
 */
#include "browse/template_viewer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QStyle>
#include <QTreeView>
#include <QWheelEvent>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "platform/qt/list_control.h"
#include "shell/frame.h"
#include "support/gui.h"
#include "support/messages.h"

namespace velloran {
namespace {

using test::GuiSession;
// The name the service knows a viewer by; the window itself shows caption(). With several viewers
// open it does not tell them apart, which is what shownUnder() is for.
constexpr const char* Title = "View template file";
constexpr std::size_t BrowseStack = 25000;  // the viewer runs on a browse window's thread

// Line n reads "line n", so a cell's text proves which line of the file it came from. The newline
// after the last line adds no row: a count of 100 gives 100 rows.
std::string numberedLines(int count) {
    std::string out;
    for (int n = 1; n <= count; ++n) out += "line " + std::to_string(n) + "\n";
    return out;
}

QString caption(const std::string& path) {
    return QString::fromStdString("Viewing template - " + path);
}

// Processes GUI events until `done` holds; false when it never does.
bool until(const std::function<bool()>& done, int timeoutMs = 10000) {
    // The widgets belong to the test's own thread, so it has to process events while it waits, or
    // no window could appear.
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asked once more after the loop, so a condition met in the last round still counts. It also
    // means that `done` runs at least twice and must bear being repeated.
    return done();
}

// A key pressed on the list, as the user presses it.
void press(qt::ListControl* list, int key) {
    // Sent straight to the view, so it arrives whether or not the view has the focus.
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(list->view(), &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(list->view(), &up);
}

// A click of the left mouse button on a row the list shows.
void click(qt::ListControl* list, int row) {
    // The row must be on the page shown, because the click goes to the centre of the place it is
    // drawn at.
    const QPoint at = list->rowPlace(row).center();
    QWidget* viewport = list->view()->viewport();
    QMouseEvent down(QEvent::MouseButtonPress, at, viewport->mapToGlobal(at), Qt::LeftButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &down);
    // The last two button arguments are the button that changed and those still held: the left one
    // on the press, none after the release.
    QMouseEvent up(QEvent::MouseButtonRelease, at, viewport->mapToGlobal(at), Qt::LeftButton,
                   Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &up);
}

// A turn of the mouse wheel over the list's rows: `vertical` up (positive) or down, or sideways.
void turnWheel(qt::ListControl* list, QPoint angle) {
    QWidget* viewport = list->view()->viewport();
    const QPointF at = viewport->rect().center();
    // Only the angle is given and the pixel distance is left empty, as with an ordinary wheel. An
    // angle of 120 is one notch.
    QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), angle, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
}

// What a viewer's list shows, read from the widgets.
struct Shown {
    // Null when no viewer was found. The other members use it unchecked, so a test that is not
    // sure of its viewer asserts it first.
    qt::ListControl* list = nullptr;

    QAbstractItemModel* model() const { return list->view()->model(); }
    int rows() const { return list->rowCount(); }
    // Rows count from 1 and are those of the file, wherever the page stands; column 0 is the
    // number, column 1 the text.
    QString cell(int row, int column) const { return list->cellText(row, column); }
    // What the view draws for a row on its page.
    QModelIndex drawn(int row, int column) const {
        // The model has rows only for the page, counted from 0. With row 30 on top, row 37 of the
        // file is the model's row 7.
        return model()->index(row - list->topRow(), column);
    }
    int selected() const { return list->selectedRow(); }
    bool inView(int row) const {
        const QRect place = list->rowPlace(row);
        return place.isValid() && list->view()->viewport()->rect().contains(place);
    }
};

class TemplateViewerTest : public ::testing::Test {
protected:
    GuiSession session;
    test::RecordingMessages messages;  // after the session: message boxes come here
    // Atomic because the viewers' threads add to it while the test's thread reads it.
    std::atomic<int> returned{0};      // viewers whose call has returned

    // Opens a viewer on a thread of its own, as a browse window calls it.
    void view(const std::string& path, std::int32_t lineNumber) {
        session.service().startThread(
            [this, path, lineNumber] {
                // Comes back only once the viewer's window has closed, so `returned` tells
                // finished calls from windows still open.
                ViewTemplate(path, lineNumber);
                ++returned;
            },
            BrowseStack);
        session.idle();
    }
    // Null once the viewer has closed, which the tests use to see that it is gone.
    QWidget* window() { return session.service().windowWidget(Title); }
    Shown shown() {
        return {dynamic_cast<qt::ListControl*>(session.service().controlWidget(Title, 1))};
    }
    // The list of the viewer with a caption, when several are open.
    Shown shownUnder(const QString& title) {
        for (QWidget* widget : QApplication::allWidgets()) {
            auto* list = dynamic_cast<qt::ListControl*>(widget);
            // window() climbs to the top-level window, so this finds viewers opened without the
            // frame. Inside the frame it would give the frame's title instead of the viewer's.
            if (list != nullptr && list->window()->windowTitle() == title) return {list};
        }
        return {};
    }
    void closeBox() {
        // Closes the widget as its close box does, not by an event posted to the viewer. The idle
        // lets the call return before the next check.
        window()->close();
        session.idle();
    }
};

TEST_F(TemplateViewerTest, TheWheelMovesTheLineUpAndDownButASidewaysTurnMovesNothing) {
    const std::string path = session.dir().write("Wheel.tpl", numberedLines(100));
    view(path, 50);
    const Shown list = shown();
    ASSERT_NE(list.list, nullptr);
    ASSERT_EQ(list.selected(), 50);
    // Both directions are tried before the check, and the session goes idle first, so that a move
    // would have had time to show.
    turnWheel(list.list, QPoint(120, 0));   // sideways, to the right
    turnWheel(list.list, QPoint(-120, 0));  // and to the left
    session.idle();
    EXPECT_EQ(list.selected(), 50);
    turnWheel(list.list, QPoint(0, -120));  // towards the user: down
    session.idle();
    EXPECT_EQ(list.selected(), 51);
    turnWheel(list.list, QPoint(0, 120));
    turnWheel(list.list, QPoint(0, 120));
    session.idle();
    EXPECT_EQ(list.selected(), 49);
    closeBox();
}

TEST_F(TemplateViewerTest, OpensAtTheLineWithNumbersTextAndTheFileInTheCaption) {
    const std::string path = session.dir().write("Base.tpl", numberedLines(100));
    // The caption expected below is made from the path without the blanks: they must be gone for
    // the title as well as for opening the file.
    view(path + "   ", 37);  // stored names may carry trailing blanks
    ASSERT_NE(window(), nullptr);
    EXPECT_EQ(window()->windowTitle(), caption(path));
    const Shown list = shown();
    ASSERT_NE(list.list, nullptr);
    EXPECT_EQ(list.model()->headerData(0, Qt::Horizontal).toString(), "Line nr.");
    EXPECT_EQ(list.model()->headerData(1, Qt::Horizontal).toString(), "Text");
    ASSERT_EQ(list.rows(), 100);
    EXPECT_EQ(list.cell(1, 0), "1");
    EXPECT_EQ(list.cell(1, 1), "line 1");
    EXPECT_EQ(list.cell(37, 0), "37");
    EXPECT_EQ(list.cell(37, 1), "line 37");
    EXPECT_EQ(list.model()->data(list.drawn(37, 0)).toString(), "37");
    EXPECT_EQ(list.model()->data(list.drawn(37, 1)).toString(), "line 37");
    // The alignment may hold a vertical part too, so only the bit for the right is tested.
    EXPECT_TRUE(list.model()->data(list.drawn(37, 0), Qt::TextAlignmentRole).toInt() &
                Qt::AlignRight);
    EXPECT_EQ(list.selected(), 37);
    EXPECT_TRUE(list.inView(37));
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(TemplateViewerTest, SelectsTheLastLineForItsNumberAndForLinesTheFileNoLongerHas) {
    const std::string path = session.dir().write("Forms.tpl", numberedLines(200));
    // 200 is the last line itself; 201 and 5000 lie past it and are brought back to 200. Each
    // viewer is closed before the next opens, as all are looked up by the same title.
    for (const std::int32_t lineNumber : {200, 201, 5000}) {
        SCOPED_TRACE(lineNumber);
        view(path, lineNumber);
        const Shown list = shown();
        ASSERT_NE(list.list, nullptr);
        EXPECT_EQ(list.rows(), 200);
        EXPECT_EQ(list.selected(), 200);
        EXPECT_TRUE(list.inView(200));
        closeBox();
    }
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(TemplateViewerTest, LongLineShowsItsFirst255Characters) {
    std::string line;
    // 750 pairs of a one-byte and a two-byte character make 1500 characters in 2250 bytes. The
    // limit counts characters: 255 of them take 382 bytes here, while a cut at 255 bytes would
    // leave only 170.
    for (int i = 0; i < 750; ++i) line += "a\xC3\xA9";  // 1500 characters, half of them two bytes
    const std::string path =
        session.dir().write("Long.tpl", "#TEMPLATE(Long,'Long')\n" + line + "\nend\n");
    view(path, 2);
    const Shown list = shown();
    ASSERT_EQ(list.rows(), 3);
    const QString text = list.cell(2, 1);
    EXPECT_EQ(text.size(), 255);
    EXPECT_EQ(text, QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())).left(255));
    // What lies past the limit is dropped, not carried over into a row of its own, so the next
    // line of the file is still row 3.
    EXPECT_EQ(list.cell(3, 1), "end");
    EXPECT_EQ(list.selected(), 2);
}

TEST_F(TemplateViewerTest, FilesWithoutLinesGiveAnEmptyListAndNoMessage) {
    struct Case {
        const char* name;
        std::string path;
    } const cases[] = {
        {"empty file", session.dir().write("Empty.tpl", "")},
        {"missing file", session.dir().file("Gone.tpl")},
        {"unreadable: a directory", session.dir().path()},
        {"a FIFO nobody writes to", session.dir().file("nobody.tpl")},
        {"a FIFO whose writer never writes", session.dir().file("silent.tpl")},
    };
    // file() only names a path here, so the two FIFOs, cases 3 and 4, have to be made before their
    // viewers open them.
    ASSERT_EQ(mkfifo(cases[3].path.c_str(), 0644), 0);
    ASSERT_EQ(mkfifo(cases[4].path.c_str(), 0644), 0);
    // Opened for both reading and writing, so on Linux this does not wait for another end. While
    // it stays open the FIFO has a writer and gives no end of file, so a plain read would wait for
    // ever.
    const int writer = ::open(cases[4].path.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view(c.path, 3);
        ASSERT_NE(window(), nullptr);
        EXPECT_EQ(window()->windowTitle(), caption(c.path));
        EXPECT_EQ(shown().rows(), 0);
        EXPECT_EQ(shown().selected(), 0);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        closeBox();
    }
    ::close(writer);
    EXPECT_TRUE(messages.shown.empty());
    // One for each case: a call stuck on a FIFO would be missing from the count.
    EXPECT_EQ(returned, 5);
}

TEST_F(TemplateViewerTest, ALoadKeptWaitingHoldsUpNoOtherWindow) {
    // Another program holds the template's lock, so the first viewer's open waits for it.
    const std::string held = session.dir().write("Held.tpl", numberedLines(5));
    const std::string other = session.dir().write("Other.tpl", "alpha\nbeta\ngamma\n");
    const int holder = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    // This kind of lock belongs to the open file, not to the process. The viewer opens the file
    // anew, so it has to wait although the lock is held by the same program.
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    session.service().startThread([held] { ViewTemplate(held, 3); }, BrowseStack);

    // A viewer from another browse window opens and takes events meanwhile.
    session.service().startThread([other] { ViewTemplate(other, 2); }, BrowseStack);
    EXPECT_TRUE(until([&] { return shownUnder(caption(other)).list != nullptr; }))
        << "the waiting load held up every other window";
    // A plain if and not an assertion: a fatal assertion would leave the test here, with the lock
    // still held and the first viewer still waiting for it.
    if (const Shown b = shownUnder(caption(other)); b.list != nullptr) {
        EXPECT_EQ(b.rows(), 3);
        press(b.list, Qt::Key_End);  // a move its procedure makes
        EXPECT_TRUE(until([&] { return b.selected() == 3; }));
        EXPECT_EQ(shownUnder(caption(held)).list, nullptr);  // still waiting for the lock
    }

    // Once the lock is let go, the first viewer loads and opens at its line.
    flock(holder, LOCK_UN);
    ::close(holder);
    // Only now can both viewers settle, so from here the test can wait for idle instead of a
    // condition.
    session.idle();
    const Shown a = shownUnder(caption(held));
    ASSERT_NE(a.list, nullptr);
    EXPECT_EQ(a.rows(), 5);
    EXPECT_EQ(a.selected(), 3);
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(TemplateViewerTest, TheProgramEndsWhenItsFrameClosesWhileAViewerWaitsForItsFile) {
    session.start(FrameWindow);
    const std::string held = session.dir().write("Held.tpl", numberedLines(5));
    const int holder = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    session.service().startThread(
        [this, held] {
            ViewTemplate(held, 3);
            ++returned;
        },
        BrowseStack);
    // The frame takes its close while the viewer still waits, and waits for it in turn; the
    // viewer opens afterwards.
    EXPECT_TRUE(until([&] { return session.service().postTo(FrameTitle, event::CloseWindow, 0); }));
    EXPECT_TRUE(until([&] { return session.service().ending(); }));
    // The program is ending but has not ended: the frame stays until the viewer's call can finish.
    EXPECT_NE(session.service().windowWidget(FrameTitle), nullptr);
    flock(holder, LOCK_UN);
    ::close(holder);
    // Nothing here closes the viewer by hand. Once it has its file, the ending program has to
    // close it, and its call has to return.
    EXPECT_TRUE(session.ended());
    EXPECT_EQ(returned, 1);
}

TEST_F(TemplateViewerTest, MillionsOfLinesTakeOnlyTheirPageInTheListAndAllAreReached) {
    // Empty lines: the most lines a file of its size can hold. The view is given the page it
    // shows, never a record for each of the file's rows.
    constexpr int Lines = 2000000;
    // One newline fewer than Lines, because the line added next is the last one: 1999999 empty
    // lines and "the end" make 2000000 rows.
    std::string content(Lines - 1, '\n');
    content += "the end\n";
    const std::string path = session.dir().write("Empty lines.tpl", content);
    view(path, Lines / 2);
    const Shown list = shown();
    ASSERT_NE(list.list, nullptr);
    ASSERT_EQ(list.rows(), Lines);
    const int page = list.list->pageSize();
    // A row 3 has to exist on the first page, since the test clicks it at the end.
    ASSERT_GT(page, 2);
    // Checks the selection, the view and the model together. The model may never have more rows
    // than the page, however far down the file the line lies.
    auto showsLine = [&](int line) {
        SCOPED_TRACE(line);
        EXPECT_EQ(list.selected(), line);
        EXPECT_TRUE(list.inView(line));
        EXPECT_EQ(list.model()->data(list.drawn(line, 0)).toString(), QString::number(line));
        EXPECT_EQ(list.model()->data(list.drawn(line, 1)).toString(),
                  line == Lines ? "the end" : "");
        EXPECT_LE(list.model()->rowCount(), page);
    };
    showsLine(Lines / 2);

    // The user's keys reach every line: row by row past the page's edge, page by page, to
    // the ends.
    press(list.list, Qt::Key_Home);
    session.idle();
    showsLine(1);
    for (int line = 2; line <= page; ++line) {
        press(list.list, Qt::Key_Down);
        session.idle();
    }
    showsLine(page);
    EXPECT_EQ(list.list->topRow(), 1);
    press(list.list, Qt::Key_Down);  // past the page's last row: the page moves by one
    session.idle();
    showsLine(page + 1);
    EXPECT_EQ(list.list->topRow(), 2);
    // Moves the selection by a whole page: from page + 1 to 2 * page + 1, or from 21 to 41 with a
    // page of 20.
    press(list.list, Qt::Key_PageDown);
    session.idle();
    showsLine(2 * page + 1);
    press(list.list, Qt::Key_End);
    session.idle();
    showsLine(Lines);
    EXPECT_EQ(list.list->topRow(), Lines - page + 1);  // no blank rows below the last
    EXPECT_EQ(list.list->thumb(), 100);
    press(list.list, Qt::Key_Down);  // nothing below the last line
    session.idle();
    showsLine(Lines);
    press(list.list, Qt::Key_Home);
    session.idle();
    showsLine(1);
    press(list.list, Qt::Key_Up);
    session.idle();
    showsLine(1);
    // A click selects the row under it and leaves the page where it was.
    click(list.list, 3);
    session.idle();
    showsLine(3);
    EXPECT_EQ(list.list->topRow(), 1);
}

TEST_F(TemplateViewerTest, HeadingAndSevenDigitNumbersFitTheNumberColumn) {
    const std::string path = session.dir().write("Base.tpl", numberedLines(3));
    view(path, 1);
    const Shown list = shown();
    ASSERT_NE(list.list, nullptr);
    QHeaderView* header = list.list->view()->header();
    // The margin is counted twice, for the left and the right of the section.
    const int margins = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    const int width = header->sectionSize(0);
    EXPECT_GE(width, header->fontMetrics().horizontalAdvance("Line nr.") + margins);
    // Measured in the view's font, which need not be the heading's. Seven digits are enough for
    // the millions of lines opened above.
    EXPECT_GE(width, list.list->view()->fontMetrics().horizontalAdvance("9999999") + margins);
}

TEST_F(TemplateViewerTest, ReadOnlyTemplateShowsItsLines) {
    const std::string path = session.dir().write("Locked.tpl", numberedLines(12));
    // Leaves only the right to read, so a viewer that opened the file for writing would be refused
    // under an ordinary user.
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    view(path, 5);
    EXPECT_EQ(shown().rows(), 12);
    EXPECT_EQ(shown().selected(), 5);
}

TEST_F(TemplateViewerTest, TwoViewersOnTwoThreadsEachShowTheirOwnFile) {
    const std::string first = session.dir().write("First.tpl", numberedLines(30));
    const std::string second = session.dir().write("Second.tpl", "alpha\nbeta\ngamma\n");
    // Both are started before the session goes idle, so the two loads may overlap, and neither may
    // end up with the other's lines.
    session.service().startThread([first] { ViewTemplate(first, 20); }, BrowseStack);
    session.service().startThread([second] { ViewTemplate(second, 2); }, BrowseStack);
    session.idle();
    const Shown a = shownUnder(caption(first));
    const Shown b = shownUnder(caption(second));
    ASSERT_NE(a.list, nullptr);
    ASSERT_NE(b.list, nullptr);
    EXPECT_EQ(a.rows(), 30);
    EXPECT_EQ(a.cell(20, 1), "line 20");
    EXPECT_EQ(a.selected(), 20);
    EXPECT_EQ(b.rows(), 3);
    EXPECT_EQ(b.cell(2, 1), "beta");
    EXPECT_EQ(b.selected(), 2);

    // Closing one leaves the other as it was.
    b.list->window()->close();
    session.idle();
    EXPECT_EQ(shownUnder(caption(second)).list, nullptr);
    ASSERT_NE(shownUnder(caption(first)).list, nullptr);
    EXPECT_EQ(shownUnder(caption(first)).selected(), 20);
    // The closed viewer's thread has ended with its window; the one left is the first viewer's.
    EXPECT_EQ(session.service().liveThreads(), 1);
}

TEST_F(TemplateViewerTest, CloseBoxEndsTheCall) {
    const std::string path = session.dir().write("Base.tpl", numberedLines(3));
    view(path, 1);
    ASSERT_NE(window(), nullptr);
    // The window is up and the call has not returned: ViewTemplate holds its caller until the
    // viewer closes.
    EXPECT_EQ(returned, 0);
    closeBox();
    EXPECT_EQ(window(), nullptr);
    EXPECT_EQ(returned, 1);

    view(path, 2);
    // The other way to close: an event posted to the viewer must end the call just as the close
    // box does.
    session.service().postTo(Title, event::CloseWindow, 0);
    session.idle();
    EXPECT_EQ(window(), nullptr);
    EXPECT_EQ(returned, 2);
}

TEST_F(TemplateViewerTest, OpensAsAChildWindowOfTheFrame) {
    // The frame has to be there before the viewer opens, for the viewer to become a child window
    // inside it.
    session.start(FrameWindow);
    const std::string path = session.dir().write("Base.tpl", numberedLines(40));
    view(path, 12);
    auto* sub = qobject_cast<QMdiSubWindow*>(window());
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->windowTitle(), caption(path));
    EXPECT_EQ(shown().selected(), 12);
    EXPECT_TRUE(shown().inView(12));
    const QRect before = shown().list->geometry();
    sub->resize(sub->width() + 120, sub->height() + 80);
    session.idle();
    // The window grew by 120; more than 60 of that must reach the list, which leaves room for
    // borders and rounding.
    EXPECT_GT(shown().list->geometry().width(), before.width() + 60);
    closeBox();
    EXPECT_EQ(window(), nullptr);
    EXPECT_EQ(returned, 1);
    session.service().postTo(FrameTitle, event::CloseWindow, 0);
    EXPECT_TRUE(session.ended());
}

TEST_F(TemplateViewerTest, ResizingKeepsTheListFillingTheWindow) {
    const std::string path = session.dir().write("Base.tpl", numberedLines(50));
    view(path, 10);
    const Shown list = shown();
    const QRect before = list.list->geometry();
    const QSize outer = window()->size();
    // Without the frame the viewer is a window of its own and is resized directly. The bounds
    // below allow the list to gain up to 50 less than the window did.
    window()->resize(outer.width() + 200, outer.height() + 150);
    session.idle();
    const QRect after = list.list->geometry();
    EXPECT_GT(after.width(), before.width() + 150);
    EXPECT_GT(after.height(), before.height() + 100);
    // The list must fill the window without reaching past it, or its last rows and its scroll bar
    // would be cut off.
    EXPECT_TRUE(list.list->parentWidget()->rect().contains(after));
    EXPECT_EQ(list.selected(), 10);
}

TEST_F(TemplateViewerTest, ScrollMovesTheSelectionAndTheThumbThroughAllLines) {
    const std::string path = session.dir().write("Big.tpl", numberedLines(1000));
    view(path, 500);
    const Shown list = shown();
    const int page = list.list->pageSize();
    ASSERT_GT(page, 1);
    // Posts the event to the viewer for control 1, its list, so these steps test the viewer's own
    // handling without keys or mouse.
    auto send = [&](int code) {
        session.service().postTo(Title, code, 1);
        session.idle();
    };
    send(event::PageDown);
    EXPECT_EQ(list.selected(), 500 + page);
    // Two pages up after one down end a page above the start: with a page of 20, 500 goes to 520,
    // back to 500 and on to 480.
    send(event::PageUp);
    send(event::PageUp);
    EXPECT_EQ(list.selected(), 500 - page);
    send(event::ScrollBottom);
    EXPECT_EQ(list.selected(), 1000);
    EXPECT_EQ(list.list->thumb(), 100);
    EXPECT_TRUE(list.inView(1000));
    send(event::ScrollDown);  // nothing below the last line
    EXPECT_EQ(list.selected(), 1000);
    send(event::ScrollTop);
    EXPECT_EQ(list.selected(), 1);
    EXPECT_EQ(list.list->thumb(), 0);
    send(event::ScrollUp);
    EXPECT_EQ(list.selected(), 1);
    list.list->setThumb(50);  // the thumb dropped half-way
    send(event::ScrollDrag);
    EXPECT_EQ(list.selected(), 500);
    EXPECT_TRUE(list.inView(500));
}

}  // namespace
}  // namespace velloran
