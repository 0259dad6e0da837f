#include "platform/qt/qt_window_service.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QSettings>
#include <QTextEdit>
#include <QUrl>

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/qt/control_properties.h"
#include "platform/qt/frame_memory.h"
#include "platform/qt/gui_call.h"
#include "platform/qt/help_window.h"
#include "platform/qt/list_control.h"
#include "platform/qt/status_notice.h"
#include "platform/qt/window_builder.h"
#include "platform/windows/turn.h"

namespace velloran::qt {

namespace {

constexpr std::size_t LeastStack = 256 * 1024;  // glibc and Qt need far more than 25000 bytes

// The length is passed along because a string_view need not end in a null character.
QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// The object registers itself as both the window service and the message service, and the
// destructor withdraws both, so neither registration outlives it.
QtWindowService::QtWindowService() {
    setWindowService(this);
    setMessageService(this);
}

QtWindowService::~QtWindowService() {
    setWindowService(nullptr);
    setMessageService(nullptr);
}

// The lock is released on return, so the pointer lasts only until close() erases the window. That
// erasing happens on the GUI thread, which is why most callers look the window up inside their
// onGui call rather than before it.
QtWindowService::Win* QtWindowService::find(WindowId id) const {
    std::lock_guard lock(mutex_);
    const auto it = windows_.find(id);
    return it == windows_.end() ? nullptr : it->second.get();
}

void QtWindowService::queue(Win& w, Event e) {
    // Snapshot what the entries show, so the procedure's variables hold it before it handles
    // the event (GUI thread only, where the widgets are).
    if (onGuiThread()) w.snapshotEntries(e);
    std::lock_guard lock(mutex_);
    w.events.push_back(std::move(e));
    // Two conditions are signalled: the window's own wakes its procedure in nextEvent, the shared
    // one wakes whoever waits for a change in the service as a whole.
    w.ready.notify_all();
    idleChanged_.notify_all();
}

// The hooks hold the window's id, not a pointer, and look it up at each call, so a callback that
// arrives after the window was erased finds nothing and does no harm to freed memory.
WindowHooks QtWindowService::hooksFor(WindowId id) {
    WindowHooks hooks;
    hooks.context = this;
    hooks.send = [this, id](Event e) {
        if (Win* target = find(id)) queue(*target, std::move(e));
    };
    hooks.standardAction = [this, id](StandardAction action) {
        if (Win* target = find(id)) standardAction(*target, action);
    };
    hooks.tabChanged = [this, id](ControlNumber sheet) {
        Win* target = find(id);
        if (target == nullptr || !target->built) return;  // tabs being added
        target->showSelectedTabs();
        Event e;
        e.code = event::NewSelection;
        e.control = sheet;
        queue(*target, std::move(e));
    };
    // True lets Qt close the widget, false refuses. The close box therefore only queues a close
    // event; the widget goes when the procedure calls close(), which sets the closing mark first
    // so that this hook then agrees.
    hooks.closeAsked = [this, id] {
        Win* target = find(id);
        if (target == nullptr || target->closing) return true;
        askToClose(*target);
        return false;
    };
    // Layout changes before the window is marked shown, or once it is closing, are not the user's
    // resizing and are not reported.
    hooks.resized = [this, id] {
        if (Win* target = find(id); target != nullptr && target->shown && !target->closing) {
            Event e;
            e.code = event::Resized;
            queue(*target, std::move(e));
        }
    };
    return hooks;
}

// The calling thread becomes the window's owner. It is read before the work moves to the GUI
// thread, where get_id() would name the wrong thread.
WindowId QtWindowService::open(const WindowDef& def) {
    const auto owner = std::this_thread::get_id();
    Win* created = nullptr;
    onGui([&] {
        auto owned = std::make_unique<Win>();
        Win& w = *owned;
        created = &w;
        w.def = def;
        w.owner = owner;
        {
            std::lock_guard lock(mutex_);
            w.id = nextId_++;
            // The window enters the table before it is built, because the hooks given to the
            // builder find it by its id.
            windows_[w.id] = std::move(owned);
        }
        buildWindow(w, desktop_, hooksFor(w.id), rememberFrame_);
        // The opened event comes first: laying the window out while it shows is no resize.
        {
            Event opened;
            opened.code = event::OpenWindow;
            std::lock_guard lock(mutex_);
            w.events.push_back(std::move(opened));
        }
        // The caller is suspended before the new window appears, so the user cannot act on it in
        // between.
        enterCall(w);
        showWindow(w, desktop_);
        w.shown = true;
    });
    std::lock_guard lock(mutex_);
    // Opened while the program ends (a thread that was still starting, a viewer whose file kept
    // it waiting past the frame's close): every window was asked to close before, so this one
    // closes as soon as it has opened.
    if ((ending_ || programEnded_) && created->def.kind != WindowKind::Frame) {
        Event closeIt;
        closeIt.code = event::CloseWindow;
        // No wake-up is needed: the id has not been returned yet, so the opening thread cannot be
        // waiting on this queue. The close event lands behind the opened event, and the procedure
        // sees both in that order.
        created->events.push_back(std::move(closeIt));
    }
    return created->id;
}

// Opening a window works like a call: the newest window of the same thread that is not closing is
// the caller, found by walking the table backwards. With windows 1, 2 and 3 on one thread, opening
// 3 suspends 2, while 1 is still suspended by 2. If the thread has no other window, nothing is
// suspended.
void QtWindowService::enterCall(Win& inner) {
    std::lock_guard lock(mutex_);
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
        Win& outer = *it->second;
        if (&outer == &inner || outer.owner != inner.owner || outer.closing) continue;
        inner.calledFrom = outer.id;
        if (outer.def.kind == WindowKind::Frame) {
            // For a frame only its own commands are switched off. Disabling the whole widget would
            // also disable the child windows inside it, the new one among them.
            for (const ControlNumber number : outer.ownCommands) {
                QAction* action = outer.commands[number];
                // The earlier state is kept with each command, so one that was already off before
                // the call stays off after it.
                outer.suspended.emplace_back(action, action->isEnabled());
                action->setEnabled(false);
            }
        } else if (outer.top) {
            outer.top->setEnabled(false);
        }
        return;
    }
}

// Undoes enterCall, and must run while the closing window is still on screen, because it asks
// whether that window is the active one. For a child window isActiveWindow() holds whenever the
// surrounding frame is active, so the area must also name it as its current subwindow. If the user
// was elsewhere, the focus is left alone.
void QtWindowService::leaveCall(Win& inner) {
    Win* outer = nullptr;
    {
        std::lock_guard lock(mutex_);
        outer = find(inner.calledFrom);
    }
    if (outer == nullptr) return;
    for (auto& [action, enabled] : outer->suspended) {
        if (action) action->setEnabled(enabled);
    }
    outer->suspended.clear();
    if (outer->def.kind != WindowKind::Frame && outer->top) outer->top->setEnabled(true);
    // The user was in the window that closes: the window that called it takes the input
    // again, as it would have had the call never been made.
    const bool innerActive = inner.top && inner.top->isActiveWindow() &&
                             (inner.def.kind != WindowKind::Child || !desktop_.area ||
                              desktop_.area->activeSubWindow() == inner.top);
    if (innerActive && outer->top) {
        // A child window is first made current within its area; activateWindow() by itself only
        // raises the top-level window that contains it.
        if (auto* sub = qobject_cast<QMdiSubWindow*>(outer->top.data()); sub && desktop_.area)
            desktop_.area->setActiveSubWindow(sub);
        outer->top->activateWindow();
    }
}

void QtWindowService::close(WindowId id) {
    // Closing the frame first waits for the other windows and threads. The GUI thread must not
    // wait here, since the others need it to close their widgets.
    if (Win* w = find(id); w != nullptr && w->def.kind == WindowKind::Frame && !onGuiThread()) {
        closeOthersAndWait(id);
    }
    onGui([&] {
        Win* w = find(id);
        if (w == nullptr) return;
        // Set before the widget is closed: the closeAsked hook refuses the close without it and
        // would queue another close event instead.
        w->closing = true;
        leaveCall(*w);
        if (w->def.kind == WindowKind::Frame && w->top && rememberFrame_) keepFramePlace(*w->top);
        if (w->top) {
            w->top->close();
            w->top->deleteLater();
        }
        // A child's content can be a widget apart from its subwindow, and is then deleted on its
        // own; the comparison keeps one widget from being handled twice.
        if (w->def.kind == WindowKind::Child && w->content && w->content != w->top) {
            w->content->deleteLater();
        }
        std::lock_guard lock(mutex_);
        // Erasing destroys the window's record, so it comes last, and the signal lets
        // closeOthersAndWait count the windows again.
        windows_.erase(id);
        idleChanged_.notify_all();
    });
}

Event QtWindowService::nextEvent(WindowId id) {
    std::unique_lock lock(mutex_);
    Win* w = find(id);
    if (w == nullptr) {
        Event e;
        e.code = event::CloseWindow;
        return e;
    }
    if (w->events.empty()) {
        ++waiting_;
        w->waiting = true;
        idleChanged_.notify_all();
        w->ready.wait(lock, [&] { return !w->events.empty(); });
        w->waiting = false;
        --waiting_;
    }
    Event e = std::move(w->events.front());
    w->events.pop_front();
    return e;
}

// The event joins the end of the queue; one for a window that no longer exists is dropped.
void QtWindowService::post(WindowId id, Event e) {
    Win* w = nullptr;
    {
        std::lock_guard lock(mutex_);
        w = find(id);
    }
    if (w == nullptr) return;
    // Queued from the GUI thread, so it comes after what the user did before.
    if (onGuiThread()) {
        queue(*w, std::move(e));
    } else {
        std::lock_guard lock(mutex_);
        w->events.push_back(std::move(e));
        w->ready.notify_all();
    }
}

void QtWindowService::setText(WindowId id, ControlNumber control, std::string_view text) {
    const QString value = fromUtf8(text);
    onGui([&] {
        if (Win* w = find(id)) setControlText(*w, control, value);
    });
}

void QtWindowService::setValue(WindowId id, ControlNumber control, std::int64_t value) {
    onGui([&] {
        if (Win* w = find(id)) setControlValue(*w, control, value);
    });
}

std::string QtWindowService::text(WindowId id, ControlNumber control) {
    return onGui([&]() -> std::string {
        const Win* w = find(id);
        return w == nullptr ? std::string() : controlText(*w, control);
    });
}

void QtWindowService::setProperty(WindowId id, ControlNumber control, int prop,
                                  std::int64_t value) {
    onGui([&] {
        if (Win* w = find(id)) setControlProperty(*w, control, prop, value);
    });
}

std::int64_t QtWindowService::property(WindowId id, ControlNumber control, int prop) {
    return onGui([&]() -> std::int64_t {
        const Win* w = find(id);
        return w == nullptr ? 0 : controlProperty(*w, control, prop);
    });
}

void QtWindowService::focus(WindowId id, ControlNumber control) {
    onGui([&] {
        const Win* w = find(id);
        QWidget* widget = w == nullptr ? nullptr : w->widget(control);
        if (widget != nullptr && widget->focusPolicy() != Qt::NoFocus) widget->setFocus();
    });
}

// With an untouched entry showing 12, passing 5 leaves 5; passing 6 next leaves 56, because the
// entry now counts as edited and is not cleared again.
void QtWindowService::typeFirst(WindowId id, ControlNumber control, std::string_view text) {
    const QString value = fromUtf8(text);
    onGui([&] {
        const Win* w = find(id);
        if (w == nullptr) return;
        if (auto* entry = qobject_cast<QLineEdit*>(w->widget(control))) {
            // An entry that shows what the program put there starts anew; keys passed while
            // the user's typing is in it follow that typing.
            if (!entry->isModified()) entry->clear();
            entry->insert(value);  // as typed: the entry counts as edited
        }
    });
}

void QtWindowService::beep() {
    onGui([] { QApplication::beep(); });
}

// Qt keeps override pointers on a stack, so two calls with true need two with false before the
// normal pointer returns. A false with nothing on the stack does nothing.
void QtWindowService::setWaitPointer(bool wait) {
    onGui([wait] {
        if (wait) QApplication::setOverrideCursor(Qt::WaitCursor);
        else if (QApplication::overrideCursor() != nullptr) QApplication::restoreOverrideCursor();
    });
}

// Returns false and leaves `directory` as it was when the user cancels. A chosen path ends in a
// slash so that a file name can be appended: /data becomes /data/, while / stays as it is.
bool QtWindowService::chooseDirectory(WindowId owner, std::string_view title,
                                      std::string& directory) {
    return onGui([&]() -> bool {
        Win* w = find(owner);
        QFileDialog dialog(w != nullptr ? w->top.data() : nullptr, fromUtf8(title));
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setObjectName("directory-dialog");
        if (!directory.empty()) dialog.setDirectory(QString::fromStdString(directory));
        // The data files are named relative to the current directory: it is put back whatever
        // the dialog did.
        const QString current = QDir::currentPath();
        const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
        QDir::setCurrent(current);
        if (!chosen) return false;
        std::string path = dialog.selectedFiles().first().toStdString();
        if (path.empty() || path.back() != '/') path += '/';
        directory = path;
        return true;
    });
}

void QtWindowService::setClipboard(std::string_view text) {
    const QString value = fromUtf8(text);
    onGui([&] { QGuiApplication::clipboard()->setText(value); });
}

// Does not wait for the address to open; the text is captured by value because the caller's view
// may be gone when the GUI thread gets to it.
void QtWindowService::openAddress(WindowId, std::string_view address) {
    const QString value = fromUtf8(address);
    laterOnGui([value] { QDesktopServices::openUrl(QUrl::fromUserInput(value)); });
}

// Answers with the 1-based place of the chosen item: the second of three gives 2. A dismissed menu
// yields a null action, which is not in the list, and so gives 0.
int QtWindowService::popupMenu(WindowId id, const std::vector<std::string>& items) {
    return onGui([&]() -> int {
        const Win* w = find(id);
        QMenu menu(w != nullptr ? w->top.data() : nullptr);
        menu.setObjectName("popup-menu");
        std::vector<QAction*> actions;
        for (const std::string& item : items) actions.push_back(menu.addAction(fromUtf8(item)));
        const QAction* chosen = menu.exec(QCursor::pos());
        const auto place = std::find(actions.begin(), actions.end(), chosen);
        return place == actions.end() ? 0 : static_cast<int>(place - actions.begin()) + 1;
    });
}

// A key that was never stored gives an empty string, the same answer as a key stored with empty
// text.
std::string QtWindowService::setting(std::string_view key) {
    return onGui([&]() -> std::string {
        const QSettings settings;
        return settings.value(fromUtf8(key)).toString().toStdString();
    });
}

void QtWindowService::setSetting(std::string_view key, std::string_view value) {
    onGui([&] {
        QSettings settings;
        settings.setValue(fromUtf8(key), fromUtf8(value));
        settings.sync();  // kept now, not only when the program ends
    });
}

void QtWindowService::startThread(std::function<void()> procedure, std::size_t stackSize) {
    {
        std::lock_guard lock(mutex_);
        // Counted before the thread exists, so that no moment passes in which a thread is starting
        // but the count says none is left.
        ++threads_;
    }
    struct Start {
        QtWindowService* service;
        std::function<void()> procedure;
    };
    auto* start = new Start{this, std::move(procedure)};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // Raises small requests and leaves larger ones: 25000 bytes become 262144, while 1048576 stay
    // as they are.
    pthread_attr_setstacksize(&attr, std::max(stackSize, LeastStack));
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const int rc = pthread_create(
        &thread, &attr,
        [](void* arg) -> void* {
            // The new thread takes ownership of the start record. If the thread could not be
            // created this never runs, and the failure branch below deletes the record and takes
            // the count back.
            std::unique_ptr<Start> s(static_cast<Start*>(arg));
            {
                TurnHolder turn;
                s->procedure();
                s->procedure = nullptr;  // what it holds goes while the program still runs
            }
            // The last thing the thread does: once the last thread has ended, the program may end.
            QtWindowService* service = s->service;
            s.reset();
            service->threadEnded();
            return nullptr;
        },
        start);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete start;
        threadEnded();
    }
}

// Quitting needs both conditions: the main program has returned and no thread is left. The quit is
// handed to the GUI thread, where the event loop runs.
void QtWindowService::threadEnded() {
    bool quit = false;
    {
        std::lock_guard lock(mutex_);
        --threads_;
        quit = programEnded_ && threads_ == 0;
        idleChanged_.notify_all();
    }
    if (quit) laterOnGui([] { QCoreApplication::quit(); });
}

// The program's own thread is counted like the others. If it is the last one, its end quits the
// event loop; otherwise the last procedure thread to return does.
void QtWindowService::runProgram(std::function<void()> program, std::size_t stackSize) {
    // The program ends when its threads have, not when its last top-level window goes.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    startThread(
        [this, program = std::move(program)] {
            program();
            // The frame has closed: every window still open is asked to close, and the
            // program ends once their threads have finished.
            {
                std::lock_guard lock(mutex_);
                // Set before closeAll(), so a window is covered either way: one already in the
                // table gets its event there, and one that opens later sees this mark in open().
                programEnded_ = true;
            }
            closeAll();
        },
        stackSize);
}

void QtWindowService::askToClose(Win& w) {
    std::lock_guard lock(mutex_);
    if (w.def.kind == WindowKind::Frame) tellWhenClosingWaits(w);
    // A frame inside a call has the windows it called closed too, each as by its close box.
    for (auto& [id, other] : windows_) {
        if (w.def.kind != WindowKind::Frame && other.get() != &w) continue;
        if (other->owner != w.owner || other->closing) continue;
        Event e;
        e.code = event::CloseWindow;
        queue(*other, std::move(e));
    }
}

void QtWindowService::tellWhenClosingWaits(const Win& frame) {
    // The innermost window of the frame's thread is the one its procedure is in; the frame
    // closes once that procedure has finished what it is doing and what was asked of it before.
    const Win* inner = nullptr;
    for (const auto& [id, other] : windows_) {
        if (other->owner == frame.owner && !other->closing) inner = other.get();
    }
    const bool idle = inner != nullptr && inner->waiting && inner->events.empty();
    if (inner == nullptr || idle || inner->def.busyClosingText.empty()) return;
    if (desktop_.frame) holdStatusText(*desktop_.frame, fromUtf8(inner->def.busyClosingText));
}

bool QtWindowService::ending() const {
    std::lock_guard lock(mutex_);
    return ending_;
}

// Must be called from a counted procedure thread, not the GUI thread: the wait accepts one
// remaining thread, the caller, and one remaining window, the frame. A procedure that does not
// answer its close event keeps the frame open.
void QtWindowService::closeOthersAndWait(WindowId frame) {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
        for (auto& [id, w] : windows_) {
            if (id == frame || w->closing) continue;
            Event e;
            e.code = event::CloseWindow;
            w->events.push_back(std::move(e));
            w->ready.notify_all();
        }
        idleChanged_.notify_all();
    }
    // Every other window closes the way its close box would have closed it, and every other
    // procedure thread returns, before the frame and its area of child windows go.
    TurnReleaser waiting;
    std::unique_lock lock(mutex_);
    idleChanged_.wait(lock, [&] { return threads_ <= 1 && windows_.size() <= 1; });
    lock.unlock();  // before the turn is taken again
}

void QtWindowService::closeAll() {
    std::lock_guard lock(mutex_);
    for (auto& [id, w] : windows_) {
        Event e;
        e.code = event::CloseWindow;
        w->events.push_back(std::move(e));
        w->ready.notify_all();
    }
    idleChanged_.notify_all();
}

// Shows a modal box and returns the code of the button pressed. The request's buttons are bit
// flags, so several can be asked for at once, and an icon other than question or information shows
// as a warning.
int QtWindowService::message(const MessageRequest& request) {
    return onGui([&]() -> int {
        QWidget* parent = QApplication::activeWindow() != nullptr ? QApplication::activeWindow()
                                                                  : desktop_.frame.data();
        QMessageBox box(parent);
        box.setWindowTitle(QString::fromStdString(request.title));
        box.setText(QString::fromStdString(request.text));
        box.setIcon(request.icon == icon::Question      ? QMessageBox::Question
                    : request.icon == icon::Information ? QMessageBox::Information
                                                        : QMessageBox::Warning);
        std::map<QAbstractButton*, int> codes;
        const std::pair<int, QMessageBox::StandardButton> kinds[] = {
            {button::Ok, QMessageBox::Ok},
            {button::Yes, QMessageBox::Yes},
            {button::No, QMessageBox::No}};
        for (const auto& [code, standard] : kinds) {
            if ((request.buttons & code) == 0) continue;
            QAbstractButton* b = box.addButton(standard);
            codes[b] = code;
            if (code == request.defaultButton) box.setDefaultButton(static_cast<QPushButton*>(b));
        }
        box.exec();
        const auto it = codes.find(box.clickedButton());
        // When the box ends without one of the added buttons being found, the request's default
        // button is the answer.
        return it != codes.end() ? it->second : request.defaultButton;
    });
}

void QtWindowService::halt(int exitCode, std::string_view text) {
    // The message box has been answered; the data files are consistent on disk at every
    // moment, so the process may end here from any thread without waiting for the others.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    // _exit() runs no destructors and flushes no streams, so buffered output must be written out
    // here or it is lost.
    std::fflush(nullptr);
    _exit(exitCode);
}

void QtWindowService::setListRows(WindowId id, ControlNumber control,
                                  std::shared_ptr<const ListRows> rows) {
    onGui([&] {
        const Win* w = find(id);
        if (w == nullptr) return;
        // A control that is missing or is not a list is passed over without a report.
        if (auto* list = dynamic_cast<ListControl*>(w->widget(control)))
            list->setRows(std::move(rows));
    });
}

// Zero means that the window is gone or the control has no widget.
int QtWindowService::controlType(WindowId id, ControlNumber control) {
    return onGui([&]() -> int {
        const Win* w = find(id);
        if (w == nullptr || w->widget(control) == nullptr) return 0;
        return controlTypeCode(w->definition(control).kind);
    });
}

// Uses the number of controls in the definition as the last control's number, without touching a
// widget.
ControlNumber QtWindowService::lastControl(WindowId id) {
    const Win* w = find(id);
    return w == nullptr ? 0 : static_cast<ControlNumber>(w->def.controls.size());
}

Rect QtWindowService::position(WindowId id, ControlNumber control) {
    return onGui([&]() -> Rect {
        const Win* w = find(id);
        return w == nullptr ? Rect{} : controlPosition(*w, control);
    });
}

// The place comes in dialog units and is converted to pixels for this window. Outside a batch the
// move happens at once. After setDeferredMoves(3), two moves are only stored, and the third brings
// the count to 3 and applies all of them in the order they came.
void QtWindowService::setPosition(WindowId id, ControlNumber control, Rect place) {
    onGui([&] {
        const Win* w = find(id);
        if (w == nullptr) return;
        QWidget* widget = w->widget(control);
        if (widget == nullptr) return;
        // A tab has no place of its own: its move counts towards a batch and does nothing.
        const bool tab = w->definition(control).kind == ControlKind::Tab;
        const DialogUnits& u = *w->units;
        const QRect g(u.x(place.x), u.y(place.y), u.x(place.width), u.y(place.height));
        if (deferred_ <= 0) {
            if (!tab) widget->setGeometry(g);
            return;
        }
        // The moves are collected until as many as the count asked for have come.
        pendingMoves_.emplace_back(tab ? nullptr : widget, g);
        if (static_cast<int>(pendingMoves_.size()) >= deferred_) {
            // The batch is ended before its moves are applied, so later moves take effect at once.
            deferred_ = 0;
            applyMoves();
        }
    });
}

int QtWindowService::deferredMoves() {
    return onGui([&] { return deferred_; });
}

// A count of zero or less ends the batch early and applies what has been collected so far.
void QtWindowService::setDeferredMoves(int count) {
    onGui([&] {
        deferred_ = count;
        if (count <= 0) applyMoves();
    });
}

void QtWindowService::applyMoves() {
    for (auto& [widget, place] : pendingMoves_) {
        // The entry is null for a tab, which was stored only to be counted.
        if (widget) widget->setGeometry(place);
    }
    pendingMoves_.clear();
}

void QtWindowService::standardAction(Win& w, StandardAction action) {
    switch (action) {
    case StandardAction::PrintSetup: {
        // Created at the first use and kept, so the page settings chosen in one dialog are there
        // when the next one opens.
        if (!printer_) printer_ = std::make_unique<QPrinter>();
        QPageSetupDialog dialog(printer_.get(), w.top);
        dialog.exec();
        break;
    }
    case StandardAction::Exit: askToClose(w); break;
    case StandardAction::Cut:
    case StandardAction::Copy:
    case StandardAction::Paste: {
        // The edit commands act on whichever widget has the focus, not on a control of `w`. Qt's
        // entry and text classes share no base with cut, copy and paste, hence a branch for each;
        // a label can only be copied from, and only where text is selected.
        QWidget* focused = QApplication::focusWidget();
        if (auto* entry = qobject_cast<QLineEdit*>(focused)) {
            if (action == StandardAction::Cut) entry->cut();
            else if (action == StandardAction::Copy) entry->copy();
            else entry->paste();
        } else if (auto* edit = qobject_cast<QTextEdit*>(focused)) {
            if (action == StandardAction::Cut) edit->cut();
            else if (action == StandardAction::Copy) edit->copy();
            else edit->paste();
        } else if (auto* plain = qobject_cast<QPlainTextEdit*>(focused)) {
            if (action == StandardAction::Cut) plain->cut();
            else if (action == StandardAction::Copy) plain->copy();
            else plain->paste();
        } else if (auto* label = qobject_cast<QLabel*>(focused);
                   label && action == StandardAction::Copy) {
            if (label->hasSelectedText())
                QGuiApplication::clipboard()->setText(label->selectedText());
        }
        break;
    }
    case StandardAction::Tile:
        if (desktop_.area) desktop_.area->tileSubWindows();
        break;
    case StandardAction::Cascade:
        if (desktop_.area) desktop_.area->cascadeSubWindows();
        break;
    case StandardAction::ArrangeIcons:
        if (desktop_.area) {
            // Lines the minimised windows up from the left along the bottom edge: with two of 160
            // pixels the first stands at 0 and the second at 160. Windows that are not minimised
            // stay put.
            int x = 0;
            for (QMdiSubWindow* sub : desktop_.area->subWindowList()) {
                if (!sub->isMinimized()) continue;
                const QSize size = sub->size();
                sub->move(x, desktop_.area->viewport()->height() - size.height());
                x += size.width();
            }
        }
        break;
    case StandardAction::HelpContents:
        HelpWindow::show(HelpWindow::Page::Contents, desktop_.frame);
        break;
    case StandardAction::HelpSearch:
        HelpWindow::show(HelpWindow::Page::Search, desktop_.frame);
        break;
    case StandardAction::HelpOnHelp:
        HelpWindow::show(HelpWindow::Page::UsingHelp, desktop_.frame);
        break;
    case StandardAction::None: break;
    }
}

}  // namespace velloran::qt
