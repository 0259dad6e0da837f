// The window service on Qt. Every widget lives on the GUI thread; procedure threads call in
// synchronously, and user input comes back to them as events queued per window. The service
// keeps the open windows (window_record.h), has them built (window_builder.h), reads and sets
// their controls through control_properties.h, and runs the procedure threads and calls.
#pragma once

#include <QObject>
#include <QPointer>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/qt/window_builder.h"
#include "platform/qt/window_record.h"
#include "platform/windows/message_box.h"
#include "platform/windows/window_service.h"

class QAction;
class QPrinter;
class QWidget;

namespace velloran::qt {

class QtWindowService final : public QObject, public WindowService, public MessageService {
    Q_OBJECT
public:
    QtWindowService();
    ~QtWindowService() override;

    // WindowService
    WindowId open(const WindowDef& def) override;
    void close(WindowId window) override;
    Event nextEvent(WindowId window) override;
    void post(WindowId window, Event event) override;
    void setText(WindowId window, ControlNumber control, std::string_view text) override;
    void setValue(WindowId window, ControlNumber control, std::int64_t value) override;
    std::string text(WindowId window, ControlNumber control) override;
    void setProperty(WindowId window, ControlNumber control, int property,
                     std::int64_t value) override;
    std::int64_t property(WindowId window, ControlNumber control, int property) override;
    void focus(WindowId window, ControlNumber control) override;
    void typeFirst(WindowId window, ControlNumber entry, std::string_view text) override;
    void setListRows(WindowId window, ControlNumber list,
                     std::shared_ptr<const ListRows> rows) override;
    int controlType(WindowId window, ControlNumber control) override;
    ControlNumber lastControl(WindowId window) override;
    Rect position(WindowId window, ControlNumber control) override;
    void setPosition(WindowId window, ControlNumber control, Rect place) override;
    int deferredMoves() override;
    void setDeferredMoves(int count) override;
    void beep() override;
    void setWaitPointer(bool wait) override;
    bool chooseDirectory(WindowId owner, std::string_view title, std::string& directory) override;
    void setClipboard(std::string_view text) override;
    void openAddress(WindowId owner, std::string_view address) override;
    int popupMenu(WindowId window, const std::vector<std::string>& items) override;
    // Settings live in QSettings of the application's organisation and name, beside the
    // frame's place (frame_memory.h).
    std::string setting(std::string_view key) override;
    void setSetting(std::string_view key, std::string_view value) override;
    void startThread(std::function<void()> procedure, std::size_t stackSize) override;

    // MessageService
    int message(const MessageRequest& request) override;
    [[noreturn]] void halt(int exitCode, std::string_view text) override;

    // The program: runs `program` on a procedure thread and, once it has returned, closes
    // every window left and quits the application when all procedure threads have ended.
    void runProgram(std::function<void()> program, std::size_t stackSize);

    // Whether the frame opens where it was, at its size and state, when it last closed, and
    // keeps that in the user's settings when it closes (the program does; tests rarely).
    void rememberFrameGeometry(bool remember) { rememberFrame_ = remember; }

    // Asks every open window to close: each procedure gets a close-window event.
    void closeAll();
    // Whether the frame has begun to end the program (it waits for the other windows to close).
    bool ending() const;

    // The lookup interface, for tests and the screenshot run, on the GUI thread: windows
    // found by title, controls by number, menu items by command number, each null when there
    // is none. The program itself never uses it.
    QWidget* windowWidget(const std::string& title) const;
    QWidget* controlWidget(const std::string& title, ControlNumber control) const;
    QAction* menuAction(const std::string& title, ControlNumber command) const;
    // Posts an event to the window with a title, as the widgets do for the user's input.
    bool postTo(const std::string& title, int code, ControlNumber control);
    // Processes GUI events until every procedure thread waits for an event with none queued
    // (or the timeout passes); returns whether that state was reached.
    bool waitIdle(int timeoutMs = 10000);
    // The procedure threads alive.
    int liveThreads() const;

private:
    using Win = WindowRecord;

    Win* find(WindowId id) const;
    void queue(Win& w, Event e);
    // What the widgets of window `id` call when the user acts on them.
    WindowHooks hooksFor(WindowId id);
    void enterCall(Win& inner);
    // Queues a close-window event to a window, as its close box does; a frame's windows that
    // it called get one too.
    void askToClose(Win& w);
    // A frame asked to close while its thread is busy in one of its windows says, in its
    // status bar, that the program ends once that window has finished (mutex held).
    void tellWhenClosingWaits(const Win& frame);
    // Before a frame closes (procedure thread): asks every other window to close and waits,
    // without the turn, until each has closed and every other procedure thread has returned.
    void closeOthersAndWait(WindowId frame);
    void leaveCall(Win& inner);
    void standardAction(Win& w, StandardAction action);
    void threadEnded();
    void applyMoves();

    // Guards windows_, threads_, waiting_ and every window's events. Windows are created and
    // destroyed on the GUI thread only, so a Win found there stays valid while it is used.
    mutable std::recursive_mutex mutex_;
    std::condition_variable_any idleChanged_;
    std::map<WindowId, std::unique_ptr<Win>> windows_;
    WindowId nextId_ = 1;
    int threads_ = 0;  // procedure threads alive
    int waiting_ = 0;  // of them, waiting for an event with none queued
    bool programEnded_ = false;
    bool ending_ = false;  // the frame is closing: windows still opening close at once
    bool rememberFrame_ = false;
    Desktop desktop_;  // the frame and its area of child windows
    std::unique_ptr<QPrinter> printer_;
    int deferred_ = 0;  // the deferred-move count
    std::vector<std::pair<QPointer<QWidget>, QRect>> pendingMoves_;
};

}  // namespace velloran::qt
