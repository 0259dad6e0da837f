// Opening a template in the user's editor, driven as the user drives it: the editor command
// typed into the Preferences dialog, Ctrl+E and the "Open in Editor" context-menu item in the
// template viewer and the browse window. The editor here is a script that writes the
// arguments it was given to a file.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "browse/template_viewer.h"
#include "catalogue/prompt_search.h"
#include "platform/qt/list_control.h"
#include "shell/frame.h"
#include "shell/preferences_window.h"
#include "support/gui.h"

namespace velloran {
namespace {

using Words = std::vector<std::string>;
constexpr const char* Viewer = "View template file";
constexpr const char* Browse = "Browse the Templates File";

// The user's settings live under $XDG_CONFIG_HOME, here a directory of this test program,
// named as the program names them; each test starts with none.
class Settings {
public:
    Settings() {
        static const test::TempDir home;
        static const bool set = setenv("XDG_CONFIG_HOME", home.path().c_str(), 1) == 0;
        EXPECT_TRUE(set);
        file_ = home.path() + "/velloran/velloran.conf";
        test::ensureApplication();
        QCoreApplication::setOrganizationName("velloran");
        QCoreApplication::setApplicationName("velloran");
        QSettings().clear();
    }
    ~Settings() {
        QCoreApplication::setOrganizationName("");
        QCoreApplication::setApplicationName("velloran-test");
    }
    // The file the program's README names.
    const std::string& file() const { return file_; }

private:
    std::string file_;
};

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Processes GUI events until `done` holds, for a bounded time.
bool until(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 20000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

class OpenInEditorTest : public ::testing::Test {
protected:
    Settings settings;
    std::optional<test::GuiSession> session{std::in_place};

    void SetUp() override {
        session->start(FrameWindow);
        // Each start writes a file of its own, named after its process.
        out_ = session->dir().file("started");
        script_ = session->dir().write("bin/record", "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + out_ +
                                                         "/.$$' && mv '" + out_ + "/.$$' '" + out_ +
                                                         "/'$$\n");
        session->dir().write("started/.keep", "");
        ASSERT_EQ(::chmod(script_.c_str(), 0700), 0);
    }

    qt::QtWindowService& service() { return session->service(); }
    QLineEdit* commandEntry() {
        return qobject_cast<QLineEdit*>(service().controlWidget(PreferencesTitle, 2));
    }
    QPushButton* button(const char* title, ControlNumber n) {
        return qobject_cast<QPushButton*>(service().controlWidget(title, n));
    }
    void openPreferences() {
        service().menuAction(FrameTitle, command::Preferences)->trigger();
        session->idle();
        ASSERT_NE(commandEntry(), nullptr);
    }
    // Types `command` over what the entry shows and presses OK or Cancel.
    void typeCommand(const std::string& command, ControlNumber pressed = 4) {
        openPreferences();
        QLineEdit* entry = commandEntry();
        QTest::keyClick(entry, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(entry, Qt::Key_Delete);
        QTest::keyClicks(entry, QString::fromStdString(command));
        QTest::mouseClick(button(PreferencesTitle, pressed), Qt::LeftButton);
        session->idle();
    }
    // The editor command: the recording script with `arguments` after it.
    void useRecorder(const std::string& arguments) {
        typeCommand("'" + script_ + "' " + arguments);
        ASSERT_EQ(service().windowWidget(PreferencesTitle), nullptr) << "the dialog stays open";
    }
    // The files of the editors started since the last look.
    QStringList started() const {
        return QDir(QString::fromStdString(out_)).entryList(QDir::Files | QDir::NoDotAndDotDot);
    }
    // The arguments the editor was started with, once it has written them; once only.
    Words editorArguments() {
        if (!until([&] { return !started().isEmpty(); })) {
            ADD_FAILURE() << "the editor never started";
            return {};
        }
        const QStringList files = started();
        EXPECT_EQ(files.size(), 1) << "started more than once";
        const std::string path = out_ + "/" + files.first().toStdString();
        const std::string written = test::readFile(path);
        for (const QString& file : files) QFile::remove(QString::fromStdString(out_) + "/" + file);
        Words words;
        std::string::size_type start = 0;
        for (auto end = written.find('\0'); end != std::string::npos;
             start = end + 1, end = written.find('\0', start)) {
            words.push_back(written.substr(start, end - start));
        }
        return words;
    }

    void view(const std::string& path, std::int32_t line) {
        service().startThread([path, line] { ViewTemplate(path, line); }, BrowseStackBytes);
        session->idle();
    }
    QTreeView* listView(const char* title, ControlNumber n) {
        return dynamic_cast<qt::ListControl*>(service().controlWidget(title, n))->view();
    }
    void press(QWidget* widget, const char* keys) {
        // The window's keys answer only in the active window. On a desktop the user's click
        // makes it active; here a popup menu that has just closed may leave none active.
        widget->window()->activateWindow();
        EXPECT_TRUE(until([widget] { return widget->window()->isActiveWindow(); }));
        widget->setFocus();
        QTest::keySequence(widget, QKeySequence(QString(keys)));
        session->idle();
    }
    void rightClick(QTreeView* view, int row) {
        const QRect place = view->visualRect(view->model()->index(row - 1, 0));
        QTest::mouseClick(view->viewport(), Qt::RightButton, {}, place.center());
        session->idle();
    }

    std::string out_;
    std::string script_;
};

TEST_F(OpenInEditorTest, PreferencesKeepTheCommandForTheNextRunAndCancelKeepsWhatWasKept) {
    openPreferences();
    EXPECT_EQ(commandEntry()->text(), "") << "no command: the default";
    QTest::mouseClick(button(PreferencesTitle, 5), Qt::LeftButton);
    session->idle();

    // Enter in the entry presses OK.
    const std::string command = "code --goto '{file}:{line}'";
    openPreferences();
    QTest::keyClicks(commandEntry(), QString::fromStdString(command));
    QTest::keyClick(commandEntry(), Qt::Key_Return);
    session->idle();
    EXPECT_EQ(service().windowWidget(PreferencesTitle), nullptr);
    typeCommand("something else", 5);  // Cancel
    EXPECT_EQ(service().windowWidget(PreferencesTitle), nullptr);

    // A command no shell could split is refused where it can be put right.
    QString refusal;
    test::onNextModal([&](QWidget* box) {
        refusal = box->windowTitle() + "|" + qobject_cast<QMessageBox*>(box)->text();
        test::clickButton(box, "OK");
    });
    typeCommand("vim 'unclosed");
    EXPECT_TRUE(refusal.startsWith("Preferences|The editor command has a ' quote that is not "
                                   "closed."))
        << refusal.toStdString();
    ASSERT_NE(service().windowWidget(PreferencesTitle), nullptr) << "the dialog stays open";
    QTest::mouseClick(button(PreferencesTitle, 5), Qt::LeftButton);
    session->idle();

    // The next run of the program reads it from the settings file.
    session.reset();
    EXPECT_EQ(QSettings(QString::fromStdString(settings.file()), QSettings::IniFormat)
                  .value("editor/command")
                  .toString()
                  .toStdString(),
              command);
    session.emplace();
    session->start(FrameWindow);
    openPreferences();
    EXPECT_EQ(commandEntry()->text().toStdString(), command);
}

TEST_F(OpenInEditorTest, TheViewerOpensTheFileAtTheSelectedLineWhateverItsNameHolds) {
    useRecorder("--goto {file}:{line} +{line}");
    // A relative name, as the catalogue may hold it, with a blank, a command and a ';' in it.
    const std::string name = "my dir/a $(touch x);b.tpl";
    std::string lines;
    for (int n = 1; n <= 12; ++n) lines += "line " + std::to_string(n) + "\n";
    const std::string path = session->dir().write(name, lines);
    view(name, 3);
    QTreeView* list = listView(Viewer, 1);

    press(list, "Down");
    press(list, "Ctrl+E");
    EXPECT_EQ(editorArguments(), (Words{"--goto", path + ":4", "+4"}));

    // The context menu of a line: the line under the pointer.
    QStringList items;
    test::onNextPopup(1, &items);
    rightClick(list, 7);
    EXPECT_EQ(items, QStringList{"Open in Editor"});
    EXPECT_EQ(editorArguments(), (Words{"--goto", path + ":7", "+7"}));

    EXPECT_FALSE(exists(session->dir().file("x")));
    EXPECT_FALSE(exists(session->dir().file("my dir/x")));
    EXPECT_NE(service().windowWidget(Viewer), nullptr);
}

TEST_F(OpenInEditorTest, AnEditorThatCannotStartIsReportedAndNothingElseHappens) {
    typeCommand("velloran-no-such-editor +{line} {file}");
    const std::string path = session->dir().write("a.tpl", "one\ntwo\n");
    view(path, 2);
    QString shown;
    test::onNextModal([&](QWidget* box) {
        shown = box->windowTitle() + "|" + qobject_cast<QMessageBox*>(box)->text();
        test::clickButton(box, "OK");
    });
    press(listView(Viewer, 1), "Ctrl+E");
    EXPECT_TRUE(shown.startsWith("Editor Not Started|")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("velloran-no-such-editor +{line} {file}")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("velloran-no-such-editor: No such file or directory"))
        << shown.toStdString();
    EXPECT_NE(service().windowWidget(Viewer), nullptr);
    EXPECT_EQ(listView(Viewer, 1)->currentIndex().row(), 1) << "the viewer as it was";
}

TEST_F(OpenInEditorTest, TheBrowseWindowOpensTheSelectedPromptsTemplateAtItsLine) {
    session->dir().write("tpl/Alpha.tpl",
                         "#TEMPLATE(Alpha,'Alpha set')\nx\n#PROMPT('First name',TEXT),%First\n");
    session->dir().write("tpl/Beta.tpl", "#TEMPLATE(Beta,'Beta set')\n#PROMPT('Area',TEXT),%Area\n"
                                         "y\ny\n#PROMPT('Zoom',CHECK),%Zoom\n");
    session->importTemplates("tpl");
    useRecorder("{file} {line}");
    service().menuAction(FrameTitle, command::TemplatesAndPrompts)->trigger();
    session->idle();
    const std::string alpha = session->dir().file("tpl/Alpha.tpl");
    const std::string beta = session->dir().file("tpl/Beta.tpl");

    // Symbol order: %Area, %First, %Zoom. The template list follows to Beta.
    QTreeView* prompts = listView(Browse, 2);
    prompts->setCurrentIndex(prompts->model()->index(2, 0));  // as a click does
    session->idle();
    press(prompts, "Ctrl+E");
    EXPECT_EQ(editorArguments(), (Words{beta, "5"}));

    // Another template selected on the left since: still the prompt's own template.
    QTreeView* templates = listView(Browse, 1);
    QTest::mouseClick(templates->viewport(), Qt::LeftButton, {},
                      templates->visualRect(templates->model()->index(0, 0)).center());
    session->idle();
    press(templates, "Ctrl+E");
    EXPECT_EQ(editorArguments(), (Words{beta, "5"}));

    // The context menu of the prompt list: the prompt under the pointer.
    QStringList items;
    test::onNextPopup(1, &items);
    rightClick(prompts, 2);
    EXPECT_EQ(items, QStringList{"Open in Editor"});
    EXPECT_EQ(editorArguments(), (Words{alpha, "3"}));

    // In "Symbol order / file" the prompts are those of the template selected on the left.
    qobject_cast<QTabWidget*>(service().controlWidget(Browse, 12))->setCurrentIndex(2);
    session->idle();
    QTest::mouseClick(templates->viewport(), Qt::LeftButton, {},
                      templates->visualRect(templates->model()->index(1, 0)).center());
    session->idle();
    test::onNextPopup(1);
    rightClick(prompts, 2);  // %Zoom after %Area
    EXPECT_EQ(editorArguments(), (Words{beta, "5"}));
    // Closed without a choice, the menu starts nothing.
    test::onNextPopup(0);
    rightClick(prompts, 1);  // %Area, line 2
    QTest::mouseClick(prompts->viewport(), Qt::LeftButton, {},
                      prompts->visualRect(prompts->model()->index(1, 0)).center());
    press(prompts, "Ctrl+E");
    EXPECT_EQ(editorArguments(), (Words{beta, "5"})) << "the key's start alone";
}

TEST_F(OpenInEditorTest, TheEditorGetsTheFileNameAsItsBytesAreOnDisk) {
    // A name that is not UTF-8: the catalogue stores it decoded as Windows-1252.
    const std::string bad =
        session->dir().write("tpl/bad\xFF\xFE.tpl", "#TEMPLATE(Bad,'Bad')\n#PROMPT('A',TEXT),%A\n");
    session->importTemplates("tpl");
    useRecorder("{file} {line}");
    service().menuAction(FrameTitle, command::TemplatesAndPrompts)->trigger();
    session->idle();
    QTreeView* templates = listView(Browse, 1);
    QTest::mouseClick(templates->viewport(), Qt::LeftButton, {},
                      templates->visualRect(templates->model()->index(0, 0)).center());
    session->idle();
    press(templates, "Ctrl+E");
    EXPECT_EQ(editorArguments(), (Words{bad, "2"}));

    // The viewer, given the name as the catalogue stores it.
    view(session->dir().file("tpl/bad\xC3\xBF\xC3\xBE.tpl"), 2);
    press(listView(Viewer, 1), "Ctrl+E");
    EXPECT_EQ(editorArguments(), (Words{bad, "2"}));
}

TEST_F(OpenInEditorTest, TheFindPromptsWindowOpensTheHitsTemplateAtItsLine) {
    session->dir().write("tpl/Beta.tpl", "#TEMPLATE(Beta,'Beta set')\n#PROMPT('Area',TEXT),%Area\n"
                                         "y\ny\n#PROMPT('Zoom',CHECK),%Zoom\n");
    session->importTemplates("tpl");
    useRecorder("{file} {line}");
    service().menuAction(FrameTitle, command::FindPrompts)->trigger();
    session->idle();
    constexpr const char* Find = "Find Prompts";
    auto* entry = qobject_cast<QLineEdit*>(service().controlWidget(Find, 2));
    ASSERT_NE(entry, nullptr);
    QTest::keyClicks(entry, "e");  // %Area and %Zoom (in "Area" and "CHECK")
    session->idle();
    const std::string beta = session->dir().file("tpl/Beta.tpl");
    press(entry, "Ctrl+E");
    EXPECT_EQ(editorArguments(), (Words{beta, "2"}));
    QStringList items;
    test::onNextPopup(1, &items);
    rightClick(listView(Find, 3), 2);
    EXPECT_EQ(items, QStringList{"Open in Editor"});
    EXPECT_EQ(editorArguments(), (Words{beta, "5"}));
    stopSearchIndexRefresh();
}

}  // namespace
}  // namespace velloran
