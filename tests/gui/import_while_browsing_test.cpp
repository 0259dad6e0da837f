#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/qt/list_control.h"
#include "shell/frame.h"
#include "support/gui.h"
#include "support/messages.h"
#include "support/store_check.h"

namespace velloran {
namespace {

using test::GuiSession;
constexpr const char* Importer = "Read templates";

// Tabs of the browse window's order sheet (control 12), by the index Qt gives them.
enum OrderTab { SymbolOrder, NameOrder, SymbolPerFile, NamePerFile };

// One template directory: `files` templates of `prompts` prompts each, every symbol and name
// marked with the directory's number so a row shows which import it came from.
struct Corpus {
    int number;
    int files;
    int prompts;

    std::string dirName() const { return "d" + std::to_string(number); }
    std::string symbolPrefix() const { return "%K" + std::to_string(number) + "_"; }
    std::string namePrefix() const { return "K" + std::to_string(number) + " "; }
    // Every symbol, in the order the symbol key gives (the texts hold no letters whose case
    // could fold, so byte order is that order).
    std::vector<std::string> symbols() const {
        std::vector<std::string> out;
        for (int f = 0; f < files; ++f) {
            for (int p = 0; p < prompts; ++p) {
                out.push_back(symbolPrefix() + std::to_string(f) + "_" + std::to_string(p));
            }
        }
        std::sort(out.begin(), out.end());
        return out;
    }
};

// One browse window's widgets, found in its MDI child.
struct BrowseWidgets {
    QMdiSubWindow* sub = nullptr;
    qt::ListControl* templates = nullptr;
    qt::ListControl* prompts = nullptr;
    QTabWidget* orders = nullptr;
};

class ImportWhileBrowsingTest : public ::testing::Test {
protected:
    GuiSession session;
    test::RecordingMessages messages;  // after the session: it replaces the service's dialogs

    void SetUp() override {
        session.start(FrameWindow);
        if (QWidget* frame = session.service().windowWidget(FrameTitle)) frame->resize(1400, 900);
    }

    void write(const Corpus& c) {
        for (int f = 0; f < c.files; ++f) {
            std::string text = "#TEMPLATE(T" + std::to_string(f) + ",'Set " +
                               std::to_string(c.number) + " file " + std::to_string(f) + "')\n";
            for (int p = 0; p < c.prompts; ++p) {
                const std::string id = std::to_string(f) + "_" + std::to_string(p);
                text += "line before the prompt\n#PROMPT('" + c.namePrefix() + "name " + id +
                        "',TEXT)," + c.symbolPrefix() + id + "\n";
            }
            session.dir().write(c.dirName() + "/t" + std::to_string(f) + ".tpl", text);
        }
        if (c.files == 0) session.dir().write(c.dirName() + "/notes.txt", "no templates here\n");
    }

    BrowseWidgets openBrowse() {
        QWidget* frame = session.service().windowWidget(FrameTitle);
        const auto before = frame->findChildren<QMdiSubWindow*>();
        session.service().menuAction(FrameTitle, command::TemplatesAndPrompts)->trigger();
        session.idle();
        BrowseWidgets b;
        for (QMdiSubWindow* sub : frame->findChildren<QMdiSubWindow*>()) {
            if (!before.contains(sub)) b.sub = sub;
        }
        if (b.sub == nullptr) return b;
        b.templates = dynamic_cast<qt::ListControl*>(b.sub->findChild<QWidget*>("control-1"));
        b.prompts = dynamic_cast<qt::ListControl*>(b.sub->findChild<QWidget*>("control-2"));
        b.orders = b.sub->findChild<QTabWidget*>("control-12");
        return b;
    }

    void openImporter() {
        session.service().menuAction(FrameTitle, command::ReadTemplates)->trigger();
        session.idle();
        ASSERT_NE(session.service().windowWidget(Importer), nullptr);
    }
    void closeImporter() {
        session.service().postTo(Importer, event::CloseWindow, 0);
        session.idle();
    }

    // Presses Process on a directory; the import runs on the program thread while the caller
    // goes on driving the browse windows. Nothing waits here.
    void startImport(const Corpus& c) {
        auto* entry = qobject_cast<QLineEdit*>(session.service().controlWidget(Importer, 4));
        ASSERT_NE(entry, nullptr);
        entry->clear();
        entry->insert(QString::fromStdString(session.dir().file(c.dirName()) + "/"));  // as typed
        qobject_cast<QPushButton*>(session.service().controlWidget(Importer, 7))->click();
    }

    // A key pressed on a list, as the user would; queued to the window's procedure.
    static void key(qt::ListControl* list, int code, const QString& text = {}) {
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
        QApplication::sendEvent(list->view(), &press);
    }
    static void click(qt::ListControl* list, int row) {
        QTreeView* view = list->view();
        if (row <= view->model()->rowCount())
            view->setCurrentIndex(view->model()->index(row - 1, 0));
    }
    static QString cell(qt::ListControl* list, int row, int column) {
        QAbstractItemModel* model = list->view()->model();
        return model->data(model->index(row - 1, column)).toString();
    }
    static int rows(qt::ListControl* list) { return list->view()->model()->rowCount(); }

    // Scrolling and selecting of every kind, some of it queued while an import may run.
    void browseAbout(const BrowseWidgets& b) {
        key(b.prompts, Qt::Key_PageDown);
        key(b.prompts, Qt::Key_Down);
        click(b.prompts, 3);
        key(b.prompts, Qt::Key_End);
        key(b.prompts, Qt::Key_PageUp);
        key(b.prompts, Qt::Key_Up);
        click(b.templates, 2);
        key(b.templates, Qt::Key_End);
        key(b.templates, Qt::Key_T, "t");      // the step locator
        key(b.prompts, Qt::Key_Percent, "%");  // into the locator entry
    }

    // Keys pressed on a list from a timer while the test waits: they come as the import runs,
    // while the GUI thread paints its progress.
    void keysMeanwhile(const BrowseWidgets& b) {
        auto* timer = new QTimer(QApplication::instance());
        timer->setInterval(1);
        auto ticks = std::make_shared<int>(0);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, ticks, list = b.prompts] {
            static constexpr int keys[] = {Qt::Key_Down, Qt::Key_PageDown, Qt::Key_Up,
                                           Qt::Key_End,  Qt::Key_PageUp,   Qt::Key_Home};
            key(list, keys[*ticks % std::size(keys)]);
            if (++*ticks == 40) {
                timer->stop();
                timer->deleteLater();
            }
        });
        timer->start();
    }

    // What the window shows once it has read again: only the newest catalogue's records. A
    // tab change reads first, for a move on an empty page reads nothing.
    void expectShows(const BrowseWidgets& b, const Corpus& c) {
        SCOPED_TRACE("catalogue of " + c.dirName());
        const auto all = c.symbols();
        b.orders->setCurrentIndex(NameOrder);
        session.idle();
        b.orders->setCurrentIndex(SymbolOrder);
        session.idle();
        key(b.prompts, Qt::Key_Home);
        session.idle();
        const int page = b.prompts->pageSize();
        ASSERT_EQ(rows(b.prompts), std::min<int>(page, static_cast<int>(all.size())));
        for (int r = 1; r <= rows(b.prompts); ++r) {
            EXPECT_EQ(cell(b.prompts, r, 1).toStdString(), all[static_cast<std::size_t>(r - 1)])
                << "row " << r;
        }
        key(b.templates, Qt::Key_Home);
        session.idle();
        EXPECT_EQ(rows(b.templates), std::min(b.templates->pageSize(), c.files));
        for (int r = 1; r <= rows(b.templates); ++r) {
            EXPECT_TRUE(
                cell(b.templates, r, 0).contains(QString::fromStdString("/" + c.dirName() + "/")))
                << "template row " << r << ": " << cell(b.templates, r, 0).toStdString();
        }
        // Every other order reads anew on its tab.
        for (const int tab : {NameOrder, SymbolPerFile, NamePerFile}) {
            SCOPED_TRACE("tab " + std::to_string(tab));
            b.orders->setCurrentIndex(tab);
            session.idle();
            if (c.files == 0) {
                EXPECT_EQ(rows(b.prompts), 0);
                continue;
            }
            EXPECT_GT(rows(b.prompts), 0);
            for (int r = 1; r <= rows(b.prompts); ++r) {
                EXPECT_TRUE(
                    cell(b.prompts, r, 1).startsWith(QString::fromStdString(c.symbolPrefix())))
                    << "row " << r << ": " << cell(b.prompts, r, 1).toStdString();
                EXPECT_TRUE(
                    cell(b.prompts, r, 2).startsWith(QString::fromStdString(c.namePrefix())))
                    << "row " << r << ": " << cell(b.prompts, r, 2).toStdString();
            }
        }
        b.orders->setCurrentIndex(SymbolOrder);
        session.idle();
    }

    void expectClean() {
        EXPECT_TRUE(test::catalogueIsSound(session.dir().path()));
        for (const auto& shown : messages.shown) ADD_FAILURE() << shown.title << ": " << shown.text;
        messages.shown.clear();
    }
};

TEST_F(ImportWhileBrowsingTest, BrowseWindowsReadEachNewCatalogueWithoutAWarning) {
    // Large, small, empty and larger again: a new catalogue may be shorter than the page a
    // browse window still shows, or hold nothing at all.
    const Corpus corpora[] = {{1, 40, 25},  {2, 3, 2},  {3, 0, 0},
                              {4, 120, 30}, {5, 2, 40}, {6, 60, 10}};
    for (const auto& c : corpora) write(c);

    openImporter();
    startImport(corpora[0]);
    session.idle();
    closeImporter();
    const BrowseWidgets first = openBrowse();
    ASSERT_NE(first.prompts, nullptr);
    ASSERT_NE(first.orders, nullptr);
    expectShows(first, corpora[0]);
    expectClean();

    // Imports one after another while the first browse window is driven: some of its events
    // come while an import runs and wait for their turn.
    openImporter();
    for (const auto& c : {corpora[1], corpora[2], corpora[3]}) {
        browseAbout(first);
        startImport(c);
        browseAbout(first);
        keysMeanwhile(first);
        session.idle();
        expectShows(first, c);
        expectClean();
    }
    closeImporter();

    // A second browse window beside the first, then more imports with both driven.
    const BrowseWidgets second = openBrowse();
    ASSERT_NE(second.prompts, nullptr);
    ASSERT_NE(second.sub, first.sub);
    expectShows(second, corpora[3]);
    openImporter();
    for (const auto& c : {corpora[4], corpora[5], corpora[0]}) {
        second.orders->setCurrentIndex(NamePerFile);
        browseAbout(first);
        browseAbout(second);
        startImport(c);
        browseAbout(second);
        first.orders->setCurrentIndex(NameOrder);
        browseAbout(first);
        keysMeanwhile(second);
        session.idle();
        expectShows(first, c);
        expectShows(second, c);
        expectClean();
    }
    closeImporter();
    session.service().postTo(FrameTitle, event::CloseWindow, 0);
    EXPECT_TRUE(session.ended());
    expectClean();
}

// How the catalogue changes under an open browse window.
enum class Change {
    ImportHere,    // the Read-templates window imports another directory
    OtherProgram,  // another program renames every prompt and writes each record anew
};

TEST_F(ImportWhileBrowsingTest, AfterTheCatalogueChangesTheWindowActsOnWhatItShows) {
    const Corpus before{7, 6, 5}, after{8, 4, 7};
    write(before);
    write(after);
    for (const Change change : {Change::ImportHere, Change::OtherProgram}) {
        SCOPED_TRACE(change == Change::ImportHere ? "import here" : "other program");
        openImporter();
        startImport(before);
        session.idle();
        closeImporter();
        const BrowseWidgets b = openBrowse();
        ASSERT_NE(b.prompts, nullptr);
        click(b.prompts, 4);
        session.idle();
        const Corpus* now = &before;
        std::string names = before.namePrefix();  // how the prompt names shown must begin
        if (change == Change::ImportHere) {
            openImporter();
            startImport(after);
            session.idle();
            closeImporter();
            now = &after;
            names = after.namePrefix();
        } else {
            // Every record written anew in the reverse order, so each row id now names another
            // record; the prompts have new names.
            for (const char* table : {"TEMPLATE", "PROMPTS"}) {
                const std::string t = std::string("\"") + table + "\"";
                const std::string rename =
                    t == "\"PROMPTS\"" ? "UPDATE old SET PROMPTNAME = 'Other ' || PROMPTNAME;" : "";
                ASSERT_EQ(test::execOn(session.dir().file(std::string(table) + ".sqlite"),
                                       "BEGIN; CREATE TEMP TABLE old AS SELECT * FROM " + t +
                                           " ORDER BY rowid DESC;" + rename + "DELETE FROM " + t +
                                           "; INSERT INTO " + t + " SELECT * FROM old; COMMIT;"),
                          0);
            }
            names = "Other " + names;
        }

        auto button = [&b](int number) {
            return b.sub->findChild<QPushButton*>("control-" + QString::number(number));
        };
        auto selected = [](qt::ListControl* list, int column) {
            return cell(list, list->selectedRow(), column);
        };
        button(6)->click();  // View template
        session.idle();
        QWidget* viewer = session.service().windowWidget("View template file");
        ASSERT_NE(viewer, nullptr);
        // The file shown selected on the left, at the line shown selected on the right.
        const QString file = selected(b.templates, 0);
        EXPECT_TRUE(file.contains(QString::fromStdString("/" + now->dirName() + "/")))
            << file.toStdString();
        EXPECT_TRUE(viewer->windowTitle().endsWith(file)) << viewer->windowTitle().toStdString();
        auto* lines = dynamic_cast<qt::ListControl*>(
            session.service().controlWidget("View template file", 1));
        ASSERT_NE(lines, nullptr);
        EXPECT_EQ(lines->selectedRow(), selected(b.prompts, 0).toInt());
        session.service().postTo("View template file", event::CloseWindow, 0);
        session.idle();

        // The displays and the clipboard buttons show and copy the prompt shown selected.
        const QString symbol = selected(b.prompts, 1);
        EXPECT_TRUE(symbol.startsWith(QString::fromStdString(now->symbolPrefix())))
            << symbol.toStdString();
        const QString name = selected(b.prompts, 2);
        EXPECT_TRUE(name.startsWith(QString::fromStdString(names))) << name.toStdString();
        EXPECT_EQ(b.sub->findChild<QLineEdit*>("control-4")->text(), symbol);
        EXPECT_EQ(b.sub->findChild<QLineEdit*>("control-5")->text(), name);
        button(7)->click();  // Name to clipboard
        session.idle();
        EXPECT_EQ(QApplication::clipboard()->text(), name);
        button(21)->click();  // Close
        session.idle();
        expectClean();
    }
    session.service().postTo(FrameTitle, event::CloseWindow, 0);
    EXPECT_TRUE(session.ended());
}

}  // namespace
}  // namespace velloran
