/*
 * Drives the desktop program by menu commands and posted events, and saves a PNG after each step.
 * A first timer starts the walk through the windows, and a second one, set at its end, triggers
 * the frame's Exit command. The steps build on each other: the browse window has to be open before
 * an event sent to it can bring up the viewer. Windows are looked up by title, so the titles here
 * must match those in the window definitions.
 */
#include "screenshots/screenshot_run.h"

#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include "platform/qt/qt_window_service.h"
#include "platform/windows/events.h"
#include "shell/frame.h"

namespace velloran {

namespace {

// Gives false when no window has the title or the picture cannot be written; run() does not look
// at the result and goes on to the next window.
bool save(qt::QtWindowService& service, const std::string& title, const QString& path) {
    service.waitIdle();
    QWidget* widget = service.windowWidget(title);
    if (widget == nullptr) return false;
    return widget->grab().save(path);
}

void run(qt::QtWindowService& service, const QString& directory) {
    QDir().mkpath(directory);
    auto trigger = [&](ControlNumber command) {
        if (QAction* action = service.menuAction(FrameTitle, command)) action->trigger();
        service.waitIdle();
    };
    save(service, FrameTitle, directory + "/frame.png");
    trigger(command::ReadTemplates);
    save(service, "Read templates", directory + "/read-templates.png");
    service.postTo("Read templates", event::CloseWindow, 0);
    service.waitIdle();
    trigger(command::About);
    save(service, "About Velloran", directory + "/about.png");
    // The frame's procedure stays inside its AboutWindow() call until this window ends, so the
    // window is closed before the next command is triggered.
    service.postTo("About Velloran", event::CloseWindow, 0);
    service.waitIdle();
    // Room for the browse window and the viewer, as a user would make it.
    if (QWidget* frame = service.windowWidget(FrameTitle)) frame->resize(1240, 760);
    trigger(command::TemplatesAndPrompts);
    save(service, FrameTitle, directory + "/browse.png");
    service.postTo("Browse the Templates File", event::Accepted, 6);  // "View template"
    service.waitIdle();
    save(service, FrameTitle, directory + "/viewer.png");
    service.postTo("View template file", event::CloseWindow, 0);
    service.waitIdle();
    service.postTo("Browse the Templates File", event::CloseWindow, 0);
    service.waitIdle();
    trigger(command::FindPrompts);
    if (auto* entry = qobject_cast<QLineEdit*>(service.controlWidget("Find Prompts", 2))) {
        entry->setText("width");  // as typed: the window finds what its entry holds
        // QLineEdit emits textEdited for a user's typing but not for setText(), so the change is
        // reported with an event of its own.
        service.postTo("Find Prompts", event::Changed, 2);
    }
    save(service, FrameTitle, directory + "/find-prompts.png");
    // A moment on screen before the end, for a capture of the whole screen.
    QTimer::singleShot(1500, &service, [&service] {
        // This runs after run() has returned, so it captures the service and none of run()'s
        // locals.
        if (QAction* action = service.menuAction(FrameTitle, command::Exit)) action->trigger();
    });
}

}  // namespace

void scheduleScreenshots(qt::QtWindowService& service, const QString& directory) {
    // The directory is captured by value because the caller's string may be gone when the timer
    // fires.
    QTimer::singleShot(300, &service, [&service, directory] { run(service, directory); });
}

}  // namespace velloran
