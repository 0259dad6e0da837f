// Ending the desktop program the ways a user does, with windows open on every thread: the
// program runs as the real one does (its event loop included) until it ends by itself.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "catalogue/catalogue_files.h"
#include "catalogue/prompt_search.h"
#include "catalogue/tables.h"
#include "import/scan_run.h"
#include "platform/qt/qt_window_service.h"
#include "shell/frame.h"
#include "shell/program.h"
#include "support/gui.h"
#include "support/temp_dir.h"

namespace velloran {
namespace {

// How the user ends the program.
enum class Ending { ExitCommand, CloseBox };

class ProgramExitTest : public ::testing::Test {
protected:
    test::TempDir dir;
    test::CurrentDir cd{dir.path()};

    void SetUp() override {
        test::ensureApplication();
        for (int f = 0; f < 3; ++f) {
            std::string text =
                "#TEMPLATE(T" + std::to_string(f) + ",'Set " + std::to_string(f) + "')\n";
            for (int p = 0; p < 40; ++p) {
                text += "line\n#PROMPT('Name " + std::to_string(p) + "',TEXT),%S" +
                        std::to_string(f) + "_" + std::to_string(p) + "\n";
            }
            dir.write("tpl/t" + std::to_string(f) + ".tpl", text);
        }
        std::int32_t mark = 0;
        openCatalogue(mark);
        Queue<DirectoryEntry> listing;
        TextFile templateFile;
        NoScanDisplay display;
        const ScanSummary summary = runScan(dir.file("tpl") + "/", listing, templateFile, display);
        closeCatalogue(mark);
        ASSERT_EQ(summary.templatesRecorded, 3);
    }

    // Runs the program as its main does; `user` acts once the frame is up, from the event loop.
    // Answers the program's exit status once the event loop has ended.
    int runProgram(const std::function<void(qt::QtWindowService&)>& user) {
        qt::QtWindowService service;
        const int status = runDesktopProgram(service, [&] {
            // A timer of its own, not a posted call: the service's calls into the GUI thread are
            // posted events, which a wait running inside a posted event might not see.
            QTimer::singleShot(1, &service, [&] {
                if (service.waitIdle()) user(service);
                else ADD_FAILURE() << "the frame never came to rest";
                // A step that failed leaves windows open: they are closed so the program ends.
                if (HasFailure()) service.closeAll();
            });
        });
        const int left = service.liveThreads();
        EXPECT_EQ(left, 0) << "the event loop ended while procedure threads still ran";
        // Whatever went wrong, the service outlives its threads (the test then fails, not crashes).
        while (service.liveThreads() > 0) QApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_EQ(service.windowWidget(FrameTitle), nullptr);
        EXPECT_EQ(promptsUseCount(), 0) << "PROMPTS is still open";
        EXPECT_EQ(templateUseCount(), 0) << "TEMPLATE is still open";
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return status;
    }
};

QMdiArea* areaOf(qt::QtWindowService& service) {
    QWidget* frame = service.windowWidget(FrameTitle);
    return frame != nullptr ? frame->findChild<QMdiArea*>("area") : nullptr;
}

void choose(qt::QtWindowService& service, ControlNumber command) {
    QAction* action = service.menuAction(FrameTitle, command);
    ASSERT_NE(action, nullptr) << command;
    action->trigger();
    EXPECT_TRUE(service.waitIdle()) << command;
}

// Three browse windows, and a viewer from each of the last two, opened with the mouse.
void openFiveWindows(qt::QtWindowService& service) {
    for (int i = 0; i < 3; ++i) choose(service, command::TemplatesAndPrompts);
    QMdiArea* area = areaOf(service);
    ASSERT_NE(area, nullptr);
    const auto browsers = area->subWindowList();
    ASSERT_EQ(browsers.size(), 3);
    for (int i = 1; i < 3; ++i) {
        auto* view = browsers[i]->findChild<QPushButton*>("control-6");
        ASSERT_NE(view, nullptr);
        area->setActiveSubWindow(browsers[i]);
        QTest::mouseClick(view, Qt::LeftButton);
        service.waitIdle();
    }
    ASSERT_EQ(area->subWindowList().size(), 5);
    EXPECT_EQ(service.liveThreads(), 4);  // the program's thread and three browse windows'
}

void end(qt::QtWindowService& service, Ending how) {
    if (how == Ending::ExitCommand) {
        service.menuAction(FrameTitle, command::Exit)->trigger();
    } else {
        service.windowWidget(FrameTitle)->close();
    }
}

int rounds() {
    const char* value = std::getenv("VELLORAN_LONG");
    return value != nullptr && *value != '\0' && *value != '0' ? 20 : 4;
}

TEST_F(ProgramExitTest, EndsCleanlyWithBrowseWindowsAndViewersOpen) {
    for (int round = 0; round < rounds(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const Ending how = round % 2 == 0 ? Ending::ExitCommand : Ending::CloseBox;
        const int status = runProgram([how](qt::QtWindowService& service) {
            openFiveWindows(service);
            end(service, how);
        });
        EXPECT_EQ(status, 0);
        if (HasFailure()) return;
    }
}

TEST_F(ProgramExitTest, EndsCleanlyWhileFindPromptsWindowsSearchAndTheIndexIsBuilt) {
    for (int round = 0; round < rounds(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::filesystem::remove(dir.file(SearchIndexFileName));
        const int status = runProgram([round](qt::QtWindowService& service) {
            choose(service, command::FindPrompts);
            choose(service, command::FindPrompts);
            auto* entry = qobject_cast<QLineEdit*>(service.controlWidget("Find Prompts", 2));
            ASSERT_NE(entry, nullptr);
            // Read without the index, which a refresh of its own builds meanwhile.
            QTest::keyClicks(entry, "name 1");
            if (round % 2 == 0) service.waitIdle();
            end(service, round % 2 == 0 ? Ending::ExitCommand : Ending::CloseBox);
        });
        EXPECT_EQ(status, 0);
        if (HasFailure()) return;
    }
}

// What is left of the other windows when the frame disappears.
class FrameHiding final : public QObject {
public:
    FrameHiding(qt::QtWindowService& service, QWidget* frame) : service_(service) {
        frame->installEventFilter(this);
    }
    bool seen = false;
    int threads = -1;     // procedure threads still running, the frame's own included
    int subWindows = -1;  // child windows still in the frame's area

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Hide && !seen) {
            seen = true;
            threads = service_.liveThreads();
            auto* area = static_cast<QWidget*>(watched)->findChild<QMdiArea*>("area");
            subWindows = area != nullptr ? static_cast<int>(area->subWindowList().size()) : -1;
        }
        return false;
    }

private:
    qt::QtWindowService& service_;
};

TEST_F(ProgramExitTest, TheFrameGoesOnlyOnceEveryOtherWindowHasClosed) {
    for (const Ending how : {Ending::ExitCommand, Ending::CloseBox}) {
        SCOPED_TRACE(how == Ending::ExitCommand ? "Exit" : "close box");
        std::optional<FrameHiding> hiding;
        const int status = runProgram([&](qt::QtWindowService& service) {
            openFiveWindows(service);
            hiding.emplace(service, service.windowWidget(FrameTitle));
            end(service, how);
        });
        EXPECT_EQ(status, 0);
        ASSERT_TRUE(hiding && hiding->seen);
        EXPECT_EQ(hiding->threads, 1) << "browse windows' threads ran on without their frame";
        EXPECT_EQ(hiding->subWindows, 0) << "windows went with the frame, not closed by their own";
    }
}

TEST_F(ProgramExitTest, EndsWhileABrowseWindowIsStillOpening) {
    // The browse window's thread may not have opened its window when the frame closes.
    const int status = runProgram([](qt::QtWindowService& service) {
        choose(service, command::TemplatesAndPrompts);
        service.menuAction(FrameTitle, command::TemplatesAndPrompts)->trigger();
        end(service, Ending::ExitCommand);
    });
    EXPECT_EQ(status, 0);
}

TEST_F(ProgramExitTest, ExitClosesTheWindowsTheFrameCalled) {
    struct Case {
        ControlNumber command;
        const char* title;
    };
    const Case cases[] = {{command::ReadTemplates, "Read templates"},
                          {command::About, "About Velloran"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const int status = runProgram([&c](qt::QtWindowService& service) {
            choose(service, command::TemplatesAndPrompts);
            choose(service, c.command);
            ASSERT_NE(service.windowWidget(c.title), nullptr);
            end(service, Ending::ExitCommand);
        });
        EXPECT_EQ(status, 0);
    }
}

}  // namespace
}  // namespace velloran
