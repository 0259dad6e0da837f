#include "browse/template_viewer.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QHeaderView>
#include <QMdiSubWindow>
#include <QTreeView>

#include <atomic>
#include <string>
#include <vector>

#include "platform/qt/list_control.h"
#include "shell/frame.h"
#include "support/gui.h"
#include "support/messages.h"

namespace velloran {
namespace {

using test::GuiSession;
constexpr const char* Title = "View template file";
constexpr std::size_t BrowseStack = 25000; // the viewer runs on a browse window's thread

std::string numberedLines(int count) {
    std::string out;
    for (int n = 1; n <= count; ++n)
        out += "line " + std::to_string(n) + "\n";
    return out;
}

QString caption(const std::string& path) {
    return QString::fromStdString("Viewing template - " + path);
}

// What a viewer's list shows, read from the widgets.
struct Shown {
    qt::ListControl* list = nullptr;

    QAbstractItemModel* model() const { return list->view()->model(); }
    int rows() const { return list->rowCount(); }
    QString cell(int row, int column) const { return list->cellText(row, column); }
    // What the view draws for a row on its page.
    QModelIndex drawn(int row, int column) const {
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
    test::RecordingMessages messages; // after the session: message boxes come here
    std::atomic<int> returned{0};     // viewers whose call has returned

    // Opens a viewer on a thread of its own, as a browse window calls it.
    void view(const std::string& path, std::int32_t lineNumber) {
        session.service().startThread(
            [this, path, lineNumber] {
                ViewTemplate(path, lineNumber);
                ++returned;
            },
            BrowseStack);
        session.idle();
    }
    QWidget* window() { return session.service().windowWidget(Title); }
    Shown shown() {
        return {dynamic_cast<qt::ListControl*>(session.service().controlWidget(Title, 1))};
    }
    // The list of the viewer with a caption, when several are open.
    Shown shownUnder(const QString& title) {
        for (QWidget* widget : QApplication::allWidgets()) {
            auto* list = dynamic_cast<qt::ListControl*>(widget);
            if (list != nullptr && list->window()->windowTitle() == title) return {list};
        }
        return {};
    }
    void closeBox() {
        window()->close();
        session.idle();
    }
};

TEST_F(TemplateViewerTest, OpensAtTheLineWithNumbersTextAndTheFileInTheCaption) {
    const std::string path = session.dir().write("Base.tpl", numberedLines(100));
    view(path + "   ", 37); // stored names may carry trailing blanks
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
    EXPECT_TRUE(list.model()->data(list.drawn(37, 0), Qt::TextAlignmentRole).toInt() &
                Qt::AlignRight);
    EXPECT_EQ(list.selected(), 37);
    EXPECT_TRUE(list.inView(37));
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(TemplateViewerTest, SelectsTheLastLineForItsNumberAndForLinesTheFileNoLongerHas) {
    const std::string path = session.dir().write("Forms.tpl", numberedLines(200));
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
    for (int i = 0; i < 750; ++i)
        line += "a\xC3\xA9"; // 1500 characters, half of them two bytes
    const std::string path =
        session.dir().write("Long.tpl", "#TEMPLATE(Long,'Long')\n" + line + "\nend\n");
    view(path, 2);
    const Shown list = shown();
    ASSERT_EQ(list.rows(), 3);
    const QString text = list.cell(2, 1);
    EXPECT_EQ(text.size(), 255);
    EXPECT_EQ(text, QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())).left(255));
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
    };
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
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(returned, 3);
}

TEST_F(TemplateViewerTest, ReadOnlyTemplateShowsItsLines) {
    const std::string path = session.dir().write("Locked.tpl", numberedLines(12));
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    view(path, 5);
    EXPECT_EQ(shown().rows(), 12);
    EXPECT_EQ(shown().selected(), 5);
}

TEST_F(TemplateViewerTest, TwoViewersOnTwoThreadsEachShowTheirOwnFile) {
    const std::string first = session.dir().write("First.tpl", numberedLines(30));
    const std::string second = session.dir().write("Second.tpl", "alpha\nbeta\ngamma\n");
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
    EXPECT_EQ(session.service().liveThreads(), 1);
}

TEST_F(TemplateViewerTest, CloseBoxEndsTheCall) {
    const std::string path = session.dir().write("Base.tpl", numberedLines(3));
    view(path, 1);
    ASSERT_NE(window(), nullptr);
    EXPECT_EQ(returned, 0);
    closeBox();
    EXPECT_EQ(window(), nullptr);
    EXPECT_EQ(returned, 1);

    view(path, 2);
    session.service().postTo(Title, event::CloseWindow, 0);
    session.idle();
    EXPECT_EQ(window(), nullptr);
    EXPECT_EQ(returned, 2);
}

TEST_F(TemplateViewerTest, OpensAsAChildWindowOfTheFrame) {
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
    window()->resize(outer.width() + 200, outer.height() + 150);
    session.idle();
    const QRect after = list.list->geometry();
    EXPECT_GT(after.width(), before.width() + 150);
    EXPECT_GT(after.height(), before.height() + 100);
    EXPECT_TRUE(list.list->parentWidget()->rect().contains(after));
    EXPECT_EQ(list.selected(), 10);
}

TEST_F(TemplateViewerTest, ScrollMovesTheSelectionAndTheThumbThroughAllLines) {
    const std::string path = session.dir().write("Big.tpl", numberedLines(1000));
    view(path, 500);
    const Shown list = shown();
    const int page = list.list->pageSize();
    ASSERT_GT(page, 1);
    auto send = [&](int code) {
        session.service().postTo(Title, code, 1);
        session.idle();
    };
    send(event::PageDown);
    EXPECT_EQ(list.selected(), 500 + page);
    send(event::PageUp);
    send(event::PageUp);
    EXPECT_EQ(list.selected(), 500 - page);
    send(event::ScrollBottom);
    EXPECT_EQ(list.selected(), 1000);
    EXPECT_EQ(list.list->thumb(), 100);
    EXPECT_TRUE(list.inView(1000));
    send(event::ScrollDown); // nothing below the last line
    EXPECT_EQ(list.selected(), 1000);
    send(event::ScrollTop);
    EXPECT_EQ(list.selected(), 1);
    EXPECT_EQ(list.list->thumb(), 0);
    send(event::ScrollUp);
    EXPECT_EQ(list.selected(), 1);
    list.list->setThumb(50); // the thumb dropped half-way
    send(event::ScrollDrag);
    EXPECT_EQ(list.selected(), 500);
    EXPECT_TRUE(list.inView(500));
}

} // namespace
} // namespace velloran
