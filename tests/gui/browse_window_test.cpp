#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTreeView>

#include "platform/qt/list_control.h"
#include "shell/frame.h"
#include "support/gui.h"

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
        session.dir().write("tpl/Beta.tpl", "#TEMPLATE(Beta,'Beta set')\n#PROMPT('Area',TEXT),%Area\n"
                                            "y\ny\n#PROMPT('Zoom',CHECK),%Zoom\n");
        session.start(FrameWindow);
        session.service().menuAction(FrameTitle, command::ReadTemplates)->trigger();
        session.idle();
        auto* entry = qobject_cast<QLineEdit*>(session.service().controlWidget("Read templates", 4));
        entry->insert(QString::fromStdString(session.dir().file("tpl") + "/"));
        qobject_cast<QPushButton*>(session.service().controlWidget("Read templates", 7))->click();
        session.idle();
        session.service().postTo("Read templates", event::CloseWindow, 0);
        session.idle();
        if (QWidget* frame = session.service().windowWidget(FrameTitle)) frame->resize(1200, 800);
        openBrowse();
    }
    void openBrowse() {
        session.service().menuAction(FrameTitle, command::TemplatesAndPrompts)->trigger();
        session.idle();
    }
    qt::ListControl* list(ControlNumber n) {
        return dynamic_cast<qt::ListControl*>(session.service().controlWidget(Title, n));
    }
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
    void selectRow(ControlNumber n, int row) {
        QTreeView* view = list(n)->view();
        view->setCurrentIndex(view->model()->index(row - 1, 0));  // as a click does
        session.idle();
    }
};

TEST_F(BrowseWindowTest, OpensOnTheFirstPromptInSymbolOrderWithItsTemplate) {
    ASSERT_NE(list(1), nullptr);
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
    press(7);
    EXPECT_EQ(QApplication::clipboard()->text(), "First name");
    press(8);
    EXPECT_EQ(QApplication::clipboard()->text(), "%First");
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
    EXPECT_EQ(list(2)->view()->model()->rowCount(), 2);  // Beta's prompts
    EXPECT_EQ(cell(2, 1, 1), "%Area");
    selectRow(1, 1);  // Alpha.tpl
    EXPECT_EQ(list(2)->view()->model()->rowCount(), 2);
    EXPECT_EQ(cell(2, 1, 1), "%First");
    EXPECT_EQ(cell(2, 2, 1), "%Width");
}

TEST_F(BrowseWindowTest, TwoBrowseWindowsBrowseIndependently) {
    openBrowse();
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
    EXPECT_GT(list(2)->pageSize(), before);
    EXPECT_GT(list(2)->geometry().height(), listBefore.height());
    EXPECT_EQ(list(2)->view()->model()->rowCount(), 4);  // every prompt fits now
    window->resize(100, 100);  // smaller than it opened: refused
    session.idle();
    EXPECT_GE(window->width(), listBefore.right());
}

}  // namespace
}  // namespace velloran
