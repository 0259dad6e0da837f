// Line numbers of ten million and more, in every list that shows them: a template of that many
// lines is imported, browsed, viewed and found, and each list shows its numbers whole.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include <chrono>
#include <functional>
#include <string>

#include "platform/qt/list_control.h"
#include "shell/frame.h"
#include "support/gui.h"

namespace velloran {
namespace {

using test::GuiSession;
constexpr const char* Browse = "Browse the Templates File";
constexpr const char* Viewer = "View template file";
constexpr const char* Find = "Find Prompts";
constexpr const char* FarLine = "10000001";

class LongLineNumbersTest : public ::testing::Test {
protected:
    GuiSession session;

    void SetUp() override {
        std::string text = "#TEMPLATE(Long,'long')\n";
        for (int line = 2; line <= 10'000'000; ++line) text += "x\n";
        text += "#PROMPT('Far',TEXT),%Far\n";
        session.dir().write("tpl/Long.tpl", text);
        session.dir().write("tpl/Short.tpl",
                            "#TEMPLATE(Short,'short')\n#PROMPT('Near',TEXT),%Near\n");
        session.start(FrameWindow);
        session.importTemplates("tpl");
        if (QWidget* frame = session.service().windowWidget(FrameTitle)) frame->resize(1200, 800);
    }
    qt::ListControl* list(const char* title, ControlNumber n) {
        return dynamic_cast<qt::ListControl*>(session.service().controlWidget(title, n));
    }
    void click(const char* title, ControlNumber n) {
        auto* button = qobject_cast<QPushButton*>(session.service().controlWidget(title, n));
        ASSERT_NE(button, nullptr) << title << " " << n;
        QTest::mouseClick(button, Qt::LeftButton);
        session.idle();
    }
    void clickRow(qt::ListControl* on, int row) {
        QTreeView* view = on->view();
        const QRect place = view->visualRect(view->model()->index(row - on->topRow(), 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, place.center());
        session.idle();
    }
    // The width the number column of `on` needs for `text`.
    static int needed(qt::ListControl* on, const QString& text) {
        return QFontMetrics(on->view()->font()).horizontalAdvance(text);
    }
    // Views the template of the prompt at `row` of the browse window's prompt list; answers
    // the width of the viewer's number column, with the viewer closed again.
    int viewAndMeasure(int row, const QString& selectedLine) {
        clickRow(list(Browse, 2), row);
        click(Browse, 6);
        qt::ListControl* lines = list(Viewer, 1);
        if (lines == nullptr) {
            ADD_FAILURE() << "no viewer";
            return 0;
        }
        const int selected = lines->selectedRow();
        EXPECT_EQ(lines->shownText(selected, 0), selectedLine);
        const int width = lines->view()->header()->sectionSize(0);
        EXPECT_GE(width, needed(lines, selectedLine));
        session.service().postTo(Viewer, event::CloseWindow, 0);
        session.idle();
        return width;
    }
};

TEST_F(LongLineNumbersTest, ListsWidenTheirNumberColumnsForSuchLinesOnlyAndShowThemWhole) {
    session.service().menuAction(FrameTitle, command::TemplatesAndPrompts)->trigger();
    session.idle();
    qt::ListControl* prompts = list(Browse, 2);
    ASSERT_NE(prompts, nullptr);
    // Symbol order: %Far, then %Near.
    ASSERT_EQ(prompts->cellText(1, 1), "%Far");
    EXPECT_EQ(prompts->shownText(1, 0), FarLine);
    EXPECT_EQ(prompts->shownText(2, 0), "2");
    EXPECT_GE(prompts->view()->header()->sectionSize(0), needed(prompts, FarLine));

    const int shortWidth = viewAndMeasure(2, "2");
    const int longWidth = viewAndMeasure(1, FarLine);
    EXPECT_GT(longWidth, shortWidth);

    session.service().postTo(Browse, event::CloseWindow, 0);
    session.service().menuAction(FrameTitle, command::FindPrompts)->trigger();
    session.idle();
    auto* entry = qobject_cast<QLineEdit*>(session.service().controlWidget(Find, 2));
    ASSERT_NE(entry, nullptr);
    QTest::keyClicks(entry, "%Far");
    session.idle();
    qt::ListControl* hits = list(Find, 3);
    ASSERT_NE(hits, nullptr);
    ASSERT_EQ(hits->rowCount(), 1);
    EXPECT_EQ(hits->shownText(1, 1), FarLine);
    EXPECT_GE(hits->view()->header()->sectionSize(1), needed(hits, FarLine));
    session.service().postTo(Find, event::CloseWindow, 0);
    session.idle();
}

}  // namespace
}  // namespace velloran
