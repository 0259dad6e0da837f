/*
 * Drives the template-reading window through its real widgets: a path goes into the entry, a
 * button is clicked, and the outcome is read back from the widgets and by SQL on the stored
 * catalogue. Setup writes two small template files, starts the frame and opens the window from its
 * menu; teardown closes that window before the frame and expects the session to end. Each step
 * waits for the service to go idle before anything is checked. A modal dialog needs its answer
 * registered before the click that raises it.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <filesystem>

#include "shell/frame.h"
#include "support/file_size_limit.h"
#include "support/gui.h"
#include "support/store_check.h"

namespace velloran {
namespace {

using test::FileSizeLimit;
using test::GuiSession;
constexpr const char* Title = "Read templates";

// Records when a widget is shown and hidden.
class Visibility final : public QObject {
public:
    // The watcher must exist before the action it observes, since earlier events are not recorded.
    explicit Visibility(QWidget* watched) { watched->installEventFilter(this); }
    // One letter per event in order of arrival, so "SH" is one showing followed by one hiding.
    QString log;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show) log += "S";
        if (event->type() == QEvent::Hide) log += "H";
        // False lets the event go on to the widget; true would swallow it.
        return false;
    }
};

class ReadTemplatesTest : public ::testing::Test {
protected:
    GuiSession session;
    // Kept without a trailing slash; tests that type the path add one.
    std::string templates;

    void SetUp() override {
        templates = session.dir().file("tpl");
        session.dir().write("tpl/Base.tpl",
                            "#TEMPLATE(Base,'Base templates')\n#PROMPT('Name:',TEXT),%Name\n");
        // Each file holds one template and one prompt, so a full import gives two rows in each
        // table.
        session.dir().write("tpl/Forms.tpw",
                            "#TEMPLATE(Forms,'Forms')\n#PROMPT('Width',SPIN(N3,0,9)),%Width\n");
        session.start(FrameWindow);
        openWindow();
    }
    void TearDown() override {
        session.service().postTo(Title, event::CloseWindow, 0);
        session.idle();
        session.service().postTo(FrameTitle, event::CloseWindow, 0);
        EXPECT_TRUE(session.ended());
    }
    void openWindow() {
        session.service().menuAction(FrameTitle, command::ReadTemplates)->trigger();
        session.idle();
        ASSERT_NE(session.service().windowWidget(Title), nullptr);
    }
    // Gives null when the control is missing or of another class. Callers use the result
    // unchecked, so number and type must match the window.
    template <class T>
    T* control(ControlNumber n) {
        return qobject_cast<T*>(session.service().controlWidget(Title, n));
    }
    void press(ControlNumber n) {
        control<QPushButton>(n)->click();
        session.idle();
    }
};

TEST_F(ReadTemplatesTest, OpensWithTheControlsOfItsDefinition) {
    QWidget* window = session.service().windowWidget(Title);
    EXPECT_EQ(window->windowTitle(), Title);
    EXPECT_EQ(control<QLabel>(3)->text(), "Directory:");
    EXPECT_EQ(control<QLineEdit>(4)->maxLength(), 255);
    EXPECT_EQ(control<QPushButton>(5)->text(), "...");
    EXPECT_EQ(control<QPushButton>(7)->text(), "Process");
    EXPECT_EQ(control<QPushButton>(8)->text(), "Close");
    EXPECT_TRUE(control<QProgressBar>(6)->isHidden());
    EXPECT_TRUE(control<QLabel>(9)->isHidden());
    EXPECT_EQ(control<QLineEdit>(4)->text(), "");
    // Controls lie where their dialog units put them, in order down the window.
    EXPECT_LT(control<QLineEdit>(4)->geometry().bottom(),
              control<QPushButton>(7)->geometry().top());
    // geometry() is relative to the parent and rect() starts at 0,0, so the two can be compared.
    EXPECT_TRUE(window->rect().contains(control<QPushButton>(8)->geometry()));
}

TEST_F(ReadTemplatesTest, ProcessImportsTheTypedDirectoryShowingProgress) {
    Visibility bar(control<QProgressBar>(6));
    Visibility label(control<QLabel>(9));
    // insert() emits textEdited as typing does, which setText() would not.
    control<QLineEdit>(4)->insert(QString::fromStdString(templates + "/"));  // as typed
    press(7);
    EXPECT_EQ(bar.log, "SH");
    EXPECT_EQ(label.log, "SH");
    EXPECT_EQ(control<QLabel>(10)->text(), "Forms.tpw");  // the last file read, kept while hidden
    EXPECT_EQ(
        test::queryOn("TEMPLATE.sqlite", "SELECT group_concat(TEMPLATENAME, '|') FROM TEMPLATE"),
        "Base templates|Forms");
    EXPECT_EQ(test::queryOn("PROMPTS.sqlite", "SELECT count(*) FROM PROMPTS"), "2");

    // Pressed twice at once: two whole runs, one after the other.
    control<QPushButton>(7)->click();
    // The second click comes before any wait for the first run. The earlier press logged "SH", so
    // two more complete runs make "SHSHSH"; a dropped click would leave "SHSH". The prompt count
    // stays 2 because a repeated import replaces rows instead of adding to them.
    control<QPushButton>(7)->click();
    session.idle();
    EXPECT_EQ(bar.log, "SHSHSH");
    EXPECT_EQ(test::queryOn("PROMPTS.sqlite", "SELECT count(*) FROM PROMPTS"), "2");
}

TEST_F(ReadTemplatesTest, DirectoryDialogFillsTheFieldAndPutsTheCurrentDirectoryBack) {
    const auto before = std::filesystem::current_path();
    test::onNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "Select directory to scan");
        dialog->setDirectory(QString::fromStdString(templates));
        // QFileDialog declares accept() protected, while QDialog has it public; the virtual call
        // still reaches the file dialog's own version.
        static_cast<QDialog*>(dialog)->accept();
    });
    press(5);
    // The dialog was given the path without a slash, and the field must end with one.
    EXPECT_EQ(control<QLineEdit>(4)->text().toStdString(), templates + "/");
    EXPECT_EQ(std::filesystem::current_path(), before);

    // Cancelling must leave the earlier choice in the field, which the import below then uses.
    test::onNextModal([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    press(5);
    EXPECT_EQ(control<QLineEdit>(4)->text().toStdString(), templates + "/");

    press(7);
    EXPECT_EQ(test::queryOn("PROMPTS.sqlite", "SELECT count(*) FROM PROMPTS"), "2");
    EXPECT_TRUE(test::catalogueIsSound(session.dir().path()));
}

bool messageBoxShown() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // Visibility counts as well as type, since a closed box may still exist as a hidden
        // widget.
        if (qobject_cast<QMessageBox*>(widget) != nullptr && widget->isVisible()) return true;
    }
    return false;
}

TEST_F(ReadTemplatesTest, ImportThatCannotBeStoredSaysSoAndKeepsTheOldCatalogue) {
    control<QLineEdit>(4)->insert(QString::fromStdString(templates + "/"));
    press(7);
    const std::string names = "SELECT group_concat(TEMPLATENAME, '|') FROM TEMPLATE";
    ASSERT_EQ(test::queryOn("TEMPLATE.sqlite", names), "Base templates|Forms");
    // A third template makes a stored run tell itself apart: names would gain "More" and prompts
    // would go from 2 to 3.
    session.dir().write("tpl/More.tpl",
                        "#TEMPLATE(More,'More')\n#PROMPT('Height',SPIN(N3,0,9)),%Height\n");

    QString title, text;
    // Starts as no icon, so the check below fails if no box ever appears.
    QMessageBox::Icon shownIcon = QMessageBox::NoIcon;
    test::onNextModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        shownIcon = box->icon();
        EXPECT_TRUE(test::clickButton(box, "OK"));
    });
    {
        // The data files cannot grow: the run's changes cannot be written.
        FileSizeLimit limit(4096);
        press(7);
    }
    EXPECT_EQ(title, "Import Not Stored");
    EXPECT_EQ(shownIcon, QMessageBox::Warning);
    EXPECT_TRUE(text.startsWith(
        "The templates could not be stored, so the catalogue is unchanged.  Error: "))
        << text.toStdString();
    // The message must end with a number in brackets and a full stop, as in "(13).".
    EXPECT_TRUE(text.contains(QRegularExpression("\\(\\d+\\)\\.$")))
        << text.toStdString();  // the code
    EXPECT_EQ(test::queryOn("TEMPLATE.sqlite", names), "Base templates|Forms");
    EXPECT_EQ(test::queryOn("PROMPTS.sqlite", "SELECT count(*) FROM PROMPTS"), "2");
    EXPECT_TRUE(test::catalogueIsSound(session.dir().path()));

    // Once the files may grow again, the run is stored, and says nothing.
    press(7);
    EXPECT_FALSE(messageBoxShown());
    EXPECT_EQ(test::queryOn("TEMPLATE.sqlite", names), "Base templates|Forms|More");
}

TEST_F(ReadTemplatesTest, EnterInTheDirectoryFieldPressesNoButton) {
    QWidget* window = session.service().windowWidget(Title);
    QVERIFY(QTest::qWaitForWindowActive(window));
    // Any dialog that Enter brings up is noted and sent away.
    QStringList opened;
    // Timers keep firing inside a modal dialog's own event loop, so this can dismiss a dialog that
    // would otherwise hold up the test.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&opened] {
        if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            modal != nullptr && modal->isVisible()) {
            opened << modal->windowTitle();
            modal->reject();
        }
    });
    watch.start(20);
    auto* entry = control<QLineEdit>(4);
    entry->setFocus();
    QTest::keyClicks(entry, QString::fromStdString(templates + "/"));
    QTest::keyClick(entry, Qt::Key_Return);
    // Return and the keypad's Enter are separate key codes, and either can press a default button.
    QTest::keyClick(entry, Qt::Key_Enter);
    session.idle();
    watch.stop();
    EXPECT_TRUE(opened.isEmpty()) << opened.join(", ").toStdString();
    EXPECT_EQ(entry->text().toStdString(), templates + "/");
    // The file is tested first so that the query runs only on an existing store. No file and an
    // empty table both count as nothing imported.
    EXPECT_FALSE(std::filesystem::exists(session.dir().file("TEMPLATE.sqlite")) &&
                 test::queryOn("TEMPLATE.sqlite", "SELECT count(*) FROM TEMPLATE") != "0");
    for (auto* button : window->findChildren<QPushButton*>()) {
        EXPECT_FALSE(button->isDefault()) << button->text().toStdString();
        // An auto-default button in a dialog can become the default when focus moves, so both
        // flags must be off.
        EXPECT_FALSE(button->autoDefault()) << button->text().toStdString();
    }
}

TEST_F(ReadTemplatesTest, EachOpeningStartsBlank) {
    control<QLineEdit>(4)->insert("/somewhere/");
    press(8);
    // The old window must be gone, so that the blank field below belongs to a new one.
    EXPECT_EQ(session.service().windowWidget(Title), nullptr);
    openWindow();
    EXPECT_EQ(control<QLineEdit>(4)->text(), "");
}

TEST_F(ReadTemplatesTest, BlankDirectoryScansTheCurrentDirectory) {
    // Written beside the "tpl" directory, not in it, and recorded by its bare name because no
    // directory was typed.
    session.dir().write("Here.tpl", "#TEMPLATE(Here,'Here')\n");
    press(7);
    EXPECT_EQ(test::queryOn("TEMPLATE.sqlite", "SELECT TEMPLATEFILE FROM TEMPLATE"), "Here.tpl");
}

}  // namespace
}  // namespace velloran
