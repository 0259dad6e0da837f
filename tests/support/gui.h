// Driving real windows through the window service on Qt's offscreen platform: one application
// for the test program, a fresh service per test, and answering modal dialogs from a timer.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "platform/qt/qt_window_service.h"
#include "support/temp_dir.h"

namespace velloran::test {

// The test program's QApplication, created on first use on the offscreen platform.
void ensureApplication();

// Runs `act` on the next modal widget that appears (a message box, a file dialog), from a
// timer on the GUI thread, while the test goes on waiting.
void onNextModal(std::function<void(QWidget*)> act);

// Answers the next popup menu that appears, from a timer on the GUI thread: clicks its item at
// `place` (1-based), or presses Escape for 0. `items` receives the texts of its items.
void onNextPopup(int place, QStringList* items = nullptr);

// Clicks the button of a message box or dialog that shows a text (mnemonics ignored).
bool clickButton(QWidget* dialog, const QString& text);

// The visible top-level widget with an object name (the help window is "help"), or nullptr.
QWidget* visibleTopLevel(const QString& objectName);

// A service with the program running on its thread, in a temporary current directory.
class GuiSession {
public:
    GuiSession();
    ~GuiSession();

    qt::QtWindowService& service() { return *service_; }
    const TempDir& dir() const { return dir_; }
    // Starts `program` on the program thread and waits until every thread is idle.
    void start(std::function<void()> program);
    // Processes events until all threads are idle; fails the test on a timeout.
    void idle();
    // Waits for every procedure thread to end.
    bool ended(int timeoutMs = 10000);

    // Imports the templates of `directory` (below the session's directory) as the user does
    // with the program's frame open: File > Read templates, the directory typed, Process, and
    // the window closed.
    void importTemplates(const std::string& directory);

private:
    TempDir dir_;
    CurrentDir cd_;
    std::unique_ptr<qt::QtWindowService> service_;
};

}  // namespace velloran::test
