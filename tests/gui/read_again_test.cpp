#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include <filesystem>
#include <string>

#include "catalogue/prompt_search.h"
#include "platform/qt/list_control.h"
#include "shell/frame.h"
#include "support/file_size_limit.h"
#include "support/gui.h"
#include "support/messages.h"
#include "support/store_check.h"

namespace velloran {
namespace {

using test::GuiSession;
constexpr const char* Importer = "Read templates";
constexpr const char* Browse = "Browse the Templates File";
constexpr const char* Names = "SELECT group_concat(TEMPLATENAME, '|') FROM TEMPLATE";

// Each test is a run of the program of its own: the directory read last belongs to the run.
class ReadAgainTest : public ::testing::Test {
protected:
    GuiSession session;
    test::RecordingMessages messages;  // after the session: it replaces the service's dialogs

    void SetUp() override {
        session.dir().write("tpl/Base.tpl",
                            "#TEMPLATE(Base,'Base templates')\n#PROMPT('Name:',TEXT),%Name\n");
        session.start(FrameWindow);
        if (QWidget* frame = session.service().windowWidget(FrameTitle)) frame->resize(1200, 800);
    }
    void TearDown() override {
        session.service().postTo(FrameTitle, event::CloseWindow, 0);
        EXPECT_TRUE(session.ended());
    }
    QAction* readAgain() { return session.service().menuAction(FrameTitle, command::ReadAgain); }
    // Ctrl+R, pressed on the frame.
    void pressCtrlR() {
        QWidget* frame = session.service().windowWidget(FrameTitle);
        frame->activateWindow();  // as a click on it would, once a dialog has gone
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
        QTest::keyClick(frame, Qt::Key_R, Qt::ControlModifier);
        session.idle();
    }
    // The Read-templates window processes the template directory and is closed.
    void processInTheWindow() {
        session.service().menuAction(FrameTitle, command::ReadTemplates)->trigger();
        session.idle();
        auto* entry = qobject_cast<QLineEdit*>(session.service().controlWidget(Importer, 4));
        ASSERT_NE(entry, nullptr);
        entry->insert(QString::fromStdString(session.dir().file("tpl") + "/"));
        qobject_cast<QPushButton*>(session.service().controlWidget(Importer, 7))->click();
        session.idle();
        session.service().postTo(Importer, event::CloseWindow, 0);
        session.idle();
        ASSERT_EQ(session.service().windowWidget(Importer), nullptr);
    }
    // The template rows an open browse window shows after its next event.
    QStringList browsedTemplates() {
        auto* list = dynamic_cast<qt::ListControl*>(session.service().controlWidget(Browse, 1));
        if (list == nullptr) return {"no browse window"};
        QTest::keyClick(list->view(), Qt::Key_Home);
        session.idle();
        QAbstractItemModel* model = list->view()->model();
        QStringList rows;
        for (int r = 0; r < model->rowCount(); ++r) {
            rows << QString::fromStdString(
                std::filesystem::path(model->data(model->index(r, 0)).toString().toStdString())
                    .filename()
                    .string());
        }
        return rows;
    }
};

TEST_F(ReadAgainTest, ReadsTheLastProcessedDirectoryAgainByKeyAndByMenu) {
    ASSERT_NE(readAgain(), nullptr);
    EXPECT_EQ(readAgain()->text(), "Read Again");
    EXPECT_EQ(readAgain()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
    // Nothing has been processed yet: the item waits, and the key neither reads nor opens.
    EXPECT_FALSE(readAgain()->isEnabled());
    pressCtrlR();
    EXPECT_EQ(session.service().windowWidget(Importer), nullptr);
    EXPECT_FALSE(std::filesystem::exists(session.dir().file("TEMPLATE.sqlite")));

    processInTheWindow();
    EXPECT_TRUE(readAgain()->isEnabled());
    ASSERT_EQ(test::queryOn("TEMPLATE.sqlite", Names), "Base templates");
    // Each import stored brings the search index up to date on a thread of its own.
    waitForSearchIndexRefresh();
    EXPECT_TRUE(searchIndexCurrent());
    session.service().menuAction(FrameTitle, command::TemplatesAndPrompts)->trigger();
    session.idle();
    EXPECT_EQ(browsedTemplates(), QStringList{"Base.tpl"});

    // A changed file and a new one, read again with the key: no window opens for it.
    session.dir().write("tpl/Base.tpl", "#TEMPLATE(Base,'Base renamed')\n");
    session.dir().write("tpl/More.tpl",
                        "#TEMPLATE(More,'More')\n#PROMPT('Height',SPIN(N3,0,9)),%Height\n");
    pressCtrlR();
    EXPECT_EQ(session.service().windowWidget(Importer), nullptr);
    EXPECT_EQ(test::queryOn("TEMPLATE.sqlite", Names), "Base renamed|More");
    EXPECT_EQ(test::queryOn("PROMPTS.sqlite", "SELECT group_concat(PROMPTSYMBOL) FROM PROMPTS"),
              "%Height");
    EXPECT_EQ(browsedTemplates(), (QStringList{"Base.tpl", "More.tpl"}));
    waitForSearchIndexRefresh();
    PromptSearch search;
    const auto hits = search.after("height", SearchField::Any, 0, 10);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].symbol, "%Height");
    EXPECT_EQ(search.mode(), SearchMode::Indexed);

    // And by the menu.
    std::filesystem::remove(session.dir().file("tpl/Base.tpl"));
    readAgain()->trigger();
    session.idle();
    EXPECT_EQ(test::queryOn("TEMPLATE.sqlite", Names), "More");
    EXPECT_EQ(browsedTemplates(), QStringList{"More.tpl"});
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_TRUE(test::catalogueIsSound(session.dir().path()));
}

TEST_F(ReadAgainTest, RunThatCannotBeStoredWarnsAsTheWindowDoes) {
    processInTheWindow();
    ASSERT_EQ(test::queryOn("TEMPLATE.sqlite", Names), "Base templates");
    session.dir().write("tpl/More.tpl",
                        "#TEMPLATE(More,'More')\n#PROMPT('Height',SPIN(N3,0,9)),%Height\n");
    {
        // The data files cannot grow: the run's changes cannot be written. The refresh of the
        // search index that follows the run meets the same limit, and ends before it is lifted.
        test::FileSizeLimit limit(4096);
        pressCtrlR();
        waitForSearchIndexRefresh();
    }
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].title, "Import Not Stored");
    EXPECT_EQ(messages.shown[0].icon, icon::Exclamation);
    EXPECT_TRUE(messages.shown[0].text.starts_with(
        "The templates could not be stored, so the catalogue is unchanged.  Error: "))
        << messages.shown[0].text;
    EXPECT_EQ(test::queryOn("TEMPLATE.sqlite", Names), "Base templates");
    EXPECT_TRUE(test::catalogueIsSound(session.dir().path()));
    // Should that refresh have failed, the next search that finds the index out of date makes
    // the index of the catalogue that stays.
    PromptSearch search;
    EXPECT_EQ(search.after("height", SearchField::Any, 0, 10).size(), 0u);
    waitForSearchIndexRefresh();
    EXPECT_TRUE(searchIndexCurrent());  // the index of the catalogue that stays

    readAgain()->trigger();
    session.idle();
    EXPECT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(test::queryOn("TEMPLATE.sqlite", Names), "Base templates|More");
}

}  // namespace
}  // namespace velloran
