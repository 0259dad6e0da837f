#include "platform/qt/qt_window_service.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDialog>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPageSetupDialog>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QUrl>

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/qt/controls.h"
#include "platform/qt/frame_memory.h"
#include "platform/qt/gui_call.h"
#include "platform/qt/help_window.h"
#include "platform/qt/list_control.h"
#include "platform/windows/turn.h"

namespace velloran::qt {

namespace {

constexpr std::size_t LeastStack = 256 * 1024;  // glibc and Qt need far more than 25000 bytes

QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A child window opens where the user looks: wholly inside the visible part of the area when
// it fits there, otherwise at its left or top edge (the area scrolls to the rest).
void keepInView(QWidget& child, const QWidget& view) {
    const QRect g = child.geometry();
    const int x = std::clamp(g.x(), 0, std::max(0, view.width() - g.width()));
    const int y = std::clamp(g.y(), 0, std::max(0, view.height() - g.height()));
    if (x != g.x() || y != g.y()) child.move(x, y);
}

// Where the platform's own binding gives Ctrl+F4 to a child window's close action too, the two
// would cancel each other out: the frame's shortcut alone answers it.
void leaveCloseKeyToFrame(QMdiSubWindow& sub) {
    if (sub.systemMenu() == nullptr) return;
    const QKeySequence closeKey(Qt::CTRL | Qt::Key_F4);
    for (QAction* action : sub.systemMenu()->actions()) {
        QList<QKeySequence> keys = action->shortcuts();
        if (keys.removeAll(closeKey) > 0) action->setShortcuts(keys);
    }
}

}  // namespace

struct QtWindowService::Win {
    WindowId id = 0;
    WindowDef def;
    std::thread::id owner;               // the procedure thread that opened it
    QPointer<QWidget> top;               // the frame, dialog or child window
    QPointer<QWidget> content;           // the widget the controls lie on
    std::vector<QPointer<QWidget>> controls;  // control n at n - 1; null for none
    std::map<ControlNumber, QAction*> commands;
    std::vector<ControlNumber> ownCommands;  // commands that are not standard actions
    std::deque<Event> events;            // queued, not yet taken
    std::condition_variable_any ready;   // an event was queued
    bool closing = false;                // the service itself is closing it
    WindowId calledFrom = 0;             // the window that waits in the call to this one
    std::vector<std::pair<QPointer<QAction>, bool>> suspended;  // own commands while in a call
    std::vector<bool> programHidden;     // hidden by the definition or the procedure
    bool built = false;                  // every control has been created
    bool shown = false;                  // opened and shown: later resizes are the user's
    std::map<ControlNumber, ControlNumber> tabSheet;  // each tab's sheet
    std::unique_ptr<DialogUnits> units;
};

namespace {

// Turns the close box into a close-window event for the window's procedure.
class CloseGuard final : public QObject {
public:
    CloseGuard(QObject* parent, std::function<bool()> shouldClose, std::function<void()> onResize)
        : QObject(parent), shouldClose_(std::move(shouldClose)), onResize_(std::move(onResize)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close && !shouldClose_()) {
            event->ignore();
            return true;
        }
        // Escape would hide a dialog behind its procedure's back: it asks to close instead.
        if (event->type() == QEvent::KeyPress && qobject_cast<QDialog*>(watched) != nullptr &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            shouldClose_();
            return true;
        }
        if (event->type() == QEvent::Resize && onResize_) onResize_();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<bool()> shouldClose_;
    std::function<void()> onResize_;
};

}  // namespace

QtWindowService::QtWindowService() { setWindowService(this); setMessageService(this); }

QtWindowService::~QtWindowService() {
    setWindowService(nullptr);
    setMessageService(nullptr);
}

QtWindowService::Win* QtWindowService::find(WindowId id) const {
    std::lock_guard lock(mutex_);
    const auto it = windows_.find(id);
    return it == windows_.end() ? nullptr : it->second.get();
}

void QtWindowService::queue(Win& w, Event e) {
    // Snapshot what the entries show, so the procedure's variables hold it before it handles
    // the event (GUI thread only, where the widgets are).
    if (onGuiThread()) {
        for (std::size_t i = 0; i < w.controls.size(); ++i) {
            const auto& def = w.def.controls[i];
            if (def.kind != ControlKind::Entry || def.readOnly) continue;
            // Only what the user typed counts: the entry the event belongs to, and entries
            // edited since the procedure last showed a value in them.
            auto* entry = qobject_cast<QLineEdit*>(w.controls[i].data());
            const auto number = static_cast<ControlNumber>(i + 1);
            if (entry == nullptr || !(entry->isModified() || e.control == number)) continue;
            e.entryTexts.emplace_back(number, entry->text().toStdString());
        }
    }
    std::lock_guard lock(mutex_);
    w.events.push_back(std::move(e));
    w.ready.notify_all();
    idleChanged_.notify_all();
}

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
            windows_[w.id] = std::move(owned);
        }
        const QFont font = windowFont(def.fontName, def.fontSize);
        w.units = std::make_unique<DialogUnits>(font);
        const DialogUnits& units = *w.units;
        QWidget* content = nullptr;
        switch (def.kind) {
        case WindowKind::Frame: {
            auto* frame = new QMainWindow;
            frame->setAttribute(Qt::WA_DeleteOnClose, false);
            auto* area = new QMdiArea(frame);
            area->setObjectName("area");
            // Child windows larger than the area, or moved past its edges, stay within reach.
            area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
            area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
            frame->setCentralWidget(area);
            // Ctrl+F4 closes the active child window as its close box does, on every platform.
            auto* closeChild = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F4), frame);
            connect(closeChild, &QShortcut::activated, area, [area] {
                QMdiSubWindow* sub = area->activeSubWindow();
                if (sub != nullptr && sub->isEnabled()) sub->close();
            });
            frame_ = frame;
            area_ = area;
            content = frame;
            w.top = frame;
            break;
        }
        case WindowKind::Dialog: {
            auto* dialog = new QDialog(frame_.data());
            dialog->setModal(false);
            content = dialog;
            w.top = dialog;
            break;
        }
        case WindowKind::Child: {
            content = new QWidget;
            if (area_) {
                auto* sub = area_->addSubWindow(content);
                sub->setAttribute(Qt::WA_DeleteOnClose, false);
                leaveCloseKeyToFrame(*sub);
                w.top = sub;
            } else {
                w.top = content;
            }
            break;
        }
        }
        w.content = content;
        w.top->setObjectName(QString::fromStdString(def.title));
        w.top->setWindowTitle(QString::fromStdString(def.title));
        content->setFont(font);
        if (!def.icon.empty()) w.top->setWindowIcon(QIcon(QString::fromStdString(def.icon)));

        // Controls, in definition order; boxes and frames behind, regions in front.
        w.controls.resize(def.controls.size());
        QWidget* controlParent = def.kind == WindowKind::Frame ? nullptr : content;
        for (std::size_t i = 0; controlParent != nullptr && i < def.controls.size(); ++i) {
            const auto number = static_cast<ControlNumber>(i + 1);
            const ControlDef& cdef = def.controls[i];
            QWidget* widget = nullptr;
            if (cdef.kind == ControlKind::List) {
                auto* list = new ListControl(cdef.picture, controlParent, units.unitX);
                list->setFont(cdef.fontName.empty() ? font : windowFont(cdef.fontName, cdef.fontSize));
                list->setGeometry(units.x(cdef.x), units.y(cdef.y), units.x(cdef.width), units.y(cdef.height));
                widget = list;
            } else if (cdef.kind == ControlKind::Sheet) {
                auto* sheet = new QTabWidget(controlParent);
                sheet->setFont(font);
                sheet->setGeometry(units.x(cdef.x), units.y(cdef.y), units.x(cdef.width), units.y(cdef.height));
                widget = sheet;
            } else if (cdef.kind == ControlKind::Tab) {
                // A tab of the sheet before it: a page of that sheet.
                for (std::size_t k = i; k-- > 0;) {
                    if (auto* sheet = qobject_cast<QTabWidget*>(w.controls[k].data())) {
                        widget = new QWidget(sheet);
                        sheet->addTab(widget, QString::fromStdString(cdef.text));
                        w.tabSheet[number] = static_cast<ControlNumber>(k + 1);
                        break;
                    }
                }
            } else {
                widget = createControl(cdef, controlParent, font, units);
            }
            if (widget == nullptr) continue;
            widget->setObjectName(QString("control-%1").arg(number));
            if (!cdef.statusText.empty()) widget->setStatusTip(QString::fromStdString(cdef.statusText));
            w.controls[i] = widget;
            const WindowId id = w.id;
            auto send = [this, id, number](int code) {
                if (Win* target = find(id)) {
                    Event e;
                    e.code = code;
                    e.control = number;
                    queue(*target, std::move(e));
                }
            };
            if (auto* button = qobject_cast<QPushButton*>(widget)) {
                connect(button, &QPushButton::clicked, this, [send] { send(event::Accepted); });
            } else if (auto* entry = qobject_cast<QLineEdit*>(widget)) {
                connect(entry, &QLineEdit::editingFinished, this, [send, entry] {
                    if (!entry->isModified()) return;
                    send(event::Accepted);
                    entry->setModified(false);
                });
            } else if (auto* region = dynamic_cast<RegionWidget*>(widget)) {
                region->clicked = [send] { send(event::Clicked); };
                region->entered = [send] { send(event::PointerIn); };
                region->left = [send] { send(event::PointerOut); };
            } else if (auto* list = dynamic_cast<ListControl*>(widget)) {
                list->report = [this, id, number](int code, int keyCode, char32_t keyChar) {
                    if (Win* target = find(id)) {
                        Event e;
                        e.code = code;
                        e.control = number;
                        e.keyCode = keyCode;
                        e.keyChar = keyChar;
                        queue(*target, std::move(e));
                    }
                };
            } else if (auto* sheet = qobject_cast<QTabWidget*>(widget)) {
                connect(sheet, &QTabWidget::currentChanged, this, [this, id, send] {
                    Win* target = find(id);
                    if (target == nullptr || !target->built) return;  // tabs being added
                    applyTabs(*target);
                    send(event::NewSelection);
                });
            }
        }
        w.programHidden.resize(def.controls.size());
        for (std::size_t i = 0; i < def.controls.size(); ++i) w.programHidden[i] = def.controls[i].hidden;
        w.built = true;
        applyTabs(w);
        fitFramesToPictures(def.controls, w.controls);
        nameControlsByTheirPrompts(def.controls, w.controls);
        for (std::size_t i = 0; i < w.controls.size(); ++i) {
            if (!w.controls[i]) continue;
            const auto kind = def.controls[i].kind;
            if (kind == ControlKind::Box || kind == ControlKind::Frame) w.controls[i]->lower();
        }
        // Sheets stand behind everything, the outer ones furthest back.
        for (std::size_t i = w.controls.size(); i-- > 0;) {
            if (w.controls[i] && def.controls[i].kind == ControlKind::Sheet) w.controls[i]->lower();
        }
        for (std::size_t i = 0; i < w.controls.size(); ++i) {
            if (w.controls[i] && def.controls[i].kind == ControlKind::Region) w.controls[i]->raise();
        }

        // Menus and the status bar of a frame.
        if (auto* frame = qobject_cast<QMainWindow*>(w.top.data())) {
            std::map<std::string, QMenu*> menus;
            ControlNumber number = 0;
            for (const auto& item : def.menu) {
                QMenu*& menu = menus[item.menu];
                if (menu == nullptr) {
                    menu = frame->menuBar()->addMenu(QString::fromStdString(item.menu));
                    for (const auto& status : def.menuStatus) {
                        const auto tab = status.find('\t');
                        if (status.substr(0, tab) == item.menu) {
                            menu->menuAction()->setStatusTip(QString::fromStdString(status.substr(tab + 1)));
                        }
                    }
                }
                if (item.text.empty()) {
                    menu->addSeparator();
                    continue;
                }
                QAction* action = menu->addAction(QString::fromStdString(item.text));
                action->setStatusTip(QString::fromStdString(item.statusText));
                const ControlNumber command = --number;
                w.commands[command] = action;
                if (item.action == StandardAction::None) w.ownCommands.push_back(command);
                const WindowId id = w.id;
                const int standard = static_cast<int>(item.action);
                connect(action, &QAction::triggered, this, [this, id, command, standard] {
                    Win* target = find(id);
                    if (target == nullptr) return;
                    if (standard != static_cast<int>(StandardAction::None)) {
                        standardAction(*target, standard);
                        return;
                    }
                    Event e;
                    e.code = event::Accepted;
                    e.control = command;
                    queue(*target, std::move(e));
                });
            }
            if (def.windowList && menus.count("&Window") != 0 && area_) {
                QMenu* windowMenu = menus["&Window"];
                QAction* listStart = windowMenu->addSeparator();
                connect(windowMenu, &QMenu::aboutToShow, this, [this, windowMenu, listStart] {
                    const auto actions = windowMenu->actions();
                    bool after = false;
                    for (QAction* a : actions) {
                        if (after) {
                            windowMenu->removeAction(a);
                            a->deleteLater();
                        }
                        if (a == listStart) after = true;
                    }
                    int n = 0;
                    for (QMdiSubWindow* sub : area_->subWindowList()) {
                        QAction* a = windowMenu->addAction(QString("&%1 %2").arg(++n).arg(sub->windowTitle()));
                        a->setCheckable(true);
                        a->setChecked(sub == area_->activeSubWindow());
                        connect(a, &QAction::triggered, area_, [this, sub] { area_->setActiveSubWindow(sub); });
                    }
                    listStart->setVisible(n > 0);
                });
            }
            QStatusBar* bar = frame->statusBar();
            for (const int width : def.statusSections) {
                if (width < 0) continue;  // the first section is the status text area itself
                auto* section = new QLabel(bar);
                section->setFrameShape(QFrame::StyledPanel);
                section->setFrameShadow(QFrame::Sunken);
                section->setFixedWidth(units.x(width));
                bar->addPermanentWidget(section);
            }
        }

        const WindowId id = w.id;
        w.top->installEventFilter(new CloseGuard(
            w.top,
            [this, id] {
                Win* target = find(id);
                if (target == nullptr || target->closing) return true;
                askToClose(*target);
                return false;
            },
            def.resizable ? std::function<void()>([this, id] {
                if (Win* target = find(id); target != nullptr && target->shown && !target->closing) {
                    Event e;
                    e.code = event::Resized;
                    queue(*target, std::move(e));
                }
            })
                          : std::function<void()>()));

        const QSize size(units.x(def.width), units.y(def.height));
        if (def.kind == WindowKind::Frame) {
            // The frame's size is that of its area between menu bar and status bar.
            w.top->resize(size.width(), size.height() + 48);
            if (rememberFrame_) restoreFramePlace(*w.top);
        } else if (def.resizable) {
            w.top->resize(def.kind == WindowKind::Child ? size + QSize(8, 28) : size);
        } else {
            w.top->setFixedSize(size);
        }
        if (def.kind == WindowKind::Dialog && frame_) {
            const QRect over = frame_->frameGeometry();
            w.top->move(over.center() - QPoint(size.width() / 2, size.height() / 2));
        }
        // The opened event comes first: laying the window out while it shows is no resize.
        {
            Event opened;
            opened.code = event::OpenWindow;
            std::lock_guard lock(mutex_);
            w.events.push_back(std::move(opened));
        }
        enterCall(w);
        w.top->show();
        w.top->raise();
        w.top->activateWindow();
        if (def.kind == WindowKind::Child && area_ && w.top != w.content) keepInView(*w.top, *area_->viewport());
        w.shown = true;
    });
    std::lock_guard lock(mutex_);
    // Opened while the program ends (a thread that was still starting, a viewer whose file kept
    // it waiting past the frame's close): every window was asked to close before, so this one
    // closes as soon as it has opened.
    if ((ending_ || programEnded_) && created->def.kind != WindowKind::Frame) {
        Event closeIt;
        closeIt.code = event::CloseWindow;
        created->events.push_back(std::move(closeIt));
    }
    return created->id;
}

void QtWindowService::enterCall(Win& inner) {
    std::lock_guard lock(mutex_);
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
        Win& outer = *it->second;
        if (&outer == &inner || outer.owner != inner.owner || outer.closing) continue;
        inner.calledFrom = outer.id;
        if (outer.def.kind == WindowKind::Frame) {
            for (const ControlNumber number : outer.ownCommands) {
                QAction* action = outer.commands[number];
                outer.suspended.emplace_back(action, action->isEnabled());
                action->setEnabled(false);
            }
        } else if (outer.top) {
            outer.top->setEnabled(false);
        }
        return;
    }
}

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
}

void QtWindowService::close(WindowId id) {
    if (Win* w = find(id); w != nullptr && w->def.kind == WindowKind::Frame && !onGuiThread()) {
        closeOthersAndWait(id);
    }
    onGui([&] {
        Win* w = find(id);
        if (w == nullptr) return;
        w->closing = true;
        leaveCall(*w);
        if (w->def.kind == WindowKind::Frame && w->top && rememberFrame_) keepFramePlace(*w->top);
        if (w->top) {
            w->top->close();
            w->top->deleteLater();
        }
        if (w->def.kind == WindowKind::Child && w->content && w->content != w->top) {
            w->content->deleteLater();
        }
        std::lock_guard lock(mutex_);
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
        idleChanged_.notify_all();
        w->ready.wait(lock, [&] { return !w->events.empty(); });
        --waiting_;
    }
    Event e = std::move(w->events.front());
    w->events.pop_front();
    return e;
}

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
        Win* w = find(id);
        if (w == nullptr) return;
        if (control == 0) {
            if (w->top) w->top->setWindowTitle(value);
            return;
        }
        if (control < 1 || control > static_cast<ControlNumber>(w->controls.size())) return;
        QWidget* widget = w->controls[static_cast<std::size_t>(control - 1)];
        if (auto* entry = qobject_cast<QLineEdit*>(widget)) {
            // What the user is typing into the entry that has the focus stays there until the
            // entry is accepted or left.
            if (entry->isModified() && entry->hasFocus()) return;
            if (entry->text() != value) entry->setText(value);
            entry->setModified(false);
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            label->setText(value);
        } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
            button->setText(value);
        }
    });
}

void QtWindowService::setValue(WindowId id, ControlNumber control, std::int64_t value) {
    onGui([&] {
        Win* w = find(id);
        if (w == nullptr || control < 1 || control > static_cast<ControlNumber>(w->controls.size())) return;
        QWidget* widget = w->controls[static_cast<std::size_t>(control - 1)];
        if (auto* bar = qobject_cast<QProgressBar*>(widget)) {
            bar->setValue(static_cast<int>(value));
            // The GUI thread paints the bar while the procedure holds the turn.
            bar->repaint();
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            label->setText(QString::number(value));
        } else if (auto* entry = qobject_cast<QLineEdit*>(widget)) {
            entry->setText(QString::number(value));
        }
    });
}

std::string QtWindowService::text(WindowId id, ControlNumber control) {
    return onGui([&]() -> std::string {
        Win* w = find(id);
        if (w == nullptr || control < 1 || control > static_cast<ControlNumber>(w->controls.size())) return {};
        QWidget* widget = w->controls[static_cast<std::size_t>(control - 1)];
        if (auto* entry = qobject_cast<QLineEdit*>(widget)) return entry->text().toStdString();
        if (auto* label = qobject_cast<QLabel*>(widget)) return label->text().toStdString();
        return {};
    });
}

void QtWindowService::setProperty(WindowId id, ControlNumber control, int prop, std::int64_t value) {
    onGui([&] {
        Win* w = find(id);
        if (w == nullptr) return;
        QWidget* widget = nullptr;
        if (control == 0) widget = w->top;
        else if (control > 0 && control <= static_cast<ControlNumber>(w->controls.size()))
            widget = w->controls[static_cast<std::size_t>(control - 1)];
        if (widget == nullptr) return;
        const DialogUnits& units = *w->units;
        switch (prop) {
        case property::Hidden:
            if (control > 0) {
                w->programHidden[static_cast<std::size_t>(control - 1)] = value != 0;
                applyTabs(*w);
            } else {
                widget->setVisible(value == 0);
            }
            break;
        case property::Selected:
            if (auto* list = dynamic_cast<ListControl*>(widget)) list->selectRow(static_cast<int>(value));
            if (auto* sheet = qobject_cast<QTabWidget*>(widget)) {
                for (const auto& [tab, of] : w->tabSheet) {
                    if (of == control && sheet->indexOf(widgetOf(*w, tab)) >= 0 && tab == value) {
                        sheet->setCurrentWidget(widgetOf(*w, tab));
                    }
                }
            }
            break;
        case property::VScroll:
            if (auto* list = dynamic_cast<ListControl*>(widget)) list->showScrollBar(value != 0);
            break;
        case property::VScrollPos:
            if (auto* list = dynamic_cast<ListControl*>(widget)) list->setThumb(static_cast<int>(value));
            break;
        case property::Disabled: widget->setEnabled(value == 0); break;
        case property::FontColour: setTextColour(widget, value); break;
        case property::Width: widget->resize(units.x(static_cast<int>(value)), widget->height()); break;
        case property::Height: widget->resize(widget->width(), units.y(static_cast<int>(value))); break;
        case property::MinWidth:
            widget->setMinimumWidth(units.x(static_cast<int>(value)));
            if (control == 0 && w->content && w->content != widget) {
                // The window's own size is its content's; the frame around it adds its margins.
                w->content->setMinimumWidth(units.x(static_cast<int>(value)));
                widget->setMinimumWidth(units.x(static_cast<int>(value)) + widget->width() - w->content->width());
            }
            break;
        case property::MinHeight:
            widget->setMinimumHeight(units.y(static_cast<int>(value)));
            if (control == 0 && w->content && w->content != widget) {
                w->content->setMinimumHeight(units.y(static_cast<int>(value)));
                widget->setMinimumHeight(units.y(static_cast<int>(value)) + widget->height() - w->content->height());
            }
            break;
        default: break;
        }
        if (prop == property::Hidden || prop == property::FontColour) widget->repaint();
    });
}

std::int64_t QtWindowService::property(WindowId id, ControlNumber control, int prop) {
    return onGui([&]() -> std::int64_t {
        Win* w = find(id);
        if (w == nullptr) return 0;
        QWidget* widget = nullptr;
        if (control == 0) widget = w->top;
        else if (control > 0 && control <= static_cast<ControlNumber>(w->controls.size()))
            widget = w->controls[static_cast<std::size_t>(control - 1)];
        if (widget == nullptr) return 0;
        const DialogUnits& units = *w->units;
        switch (prop) {
        case property::Hidden:
            return control > 0 ? (w->programHidden[static_cast<std::size_t>(control - 1)] ? 1 : 0)
                               : (widget->isHidden() ? 1 : 0);
        case property::Items:
            if (auto* list = dynamic_cast<ListControl*>(widget)) return list->pageSize();
            return 0;
        case property::Selected:
            if (auto* list = dynamic_cast<ListControl*>(widget)) return list->selectedRow();
            if (auto* sheet = qobject_cast<QTabWidget*>(widget)) {
                for (const auto& [tab, of] : w->tabSheet) {
                    if (of == control && widgetOf(*w, tab) == sheet->currentWidget()) return tab;
                }
            }
            return 0;
        case property::VScrollPos:
            if (auto* list = dynamic_cast<ListControl*>(widget)) return list->thumb();
            return 0;
        case property::Disabled: return widget->isEnabled() ? 0 : 1;
        case property::FontColour: {
            const QColor c = widget->palette().color(QPalette::WindowText);
            return c.red() | (c.green() << 8) | (c.blue() << 16);
        }
        case property::Width: return units.toUnitsX(widget->width());
        case property::Height: return units.toUnitsY(widget->height());
        case property::Handle: return static_cast<std::int64_t>(widget->window()->winId());
        case property::NoRefresh: return 0;
        default: return 0;
        }
    });
}

void QtWindowService::focus(WindowId id, ControlNumber control) {
    onGui([&] {
        Win* w = find(id);
        if (w == nullptr || control < 1 || control > static_cast<ControlNumber>(w->controls.size())) return;
        QWidget* widget = w->controls[static_cast<std::size_t>(control - 1)];
        if (widget != nullptr && widget->focusPolicy() != Qt::NoFocus) widget->setFocus();
    });
}

void QtWindowService::typeFirst(WindowId id, ControlNumber control, std::string_view text) {
    const QString value = fromUtf8(text);
    onGui([&] {
        Win* w = find(id);
        if (w == nullptr || control < 1 || control > static_cast<ControlNumber>(w->controls.size())) return;
        if (auto* entry = qobject_cast<QLineEdit*>(w->controls[static_cast<std::size_t>(control - 1)].data())) {
            // An entry that shows what the program put there starts anew; keys passed while
            // the user's typing is in it follow that typing.
            if (!entry->isModified()) entry->clear();
            entry->insert(value);  // as typed: the entry counts as edited
        }
    });
}

void QtWindowService::beep() { onGui([] { QApplication::beep(); }); }

void QtWindowService::setWaitPointer(bool wait) {
    onGui([wait] {
        if (wait) QApplication::setOverrideCursor(Qt::WaitCursor);
        else if (QApplication::overrideCursor() != nullptr) QApplication::restoreOverrideCursor();
    });
}

bool QtWindowService::chooseDirectory(WindowId owner, std::string_view title, std::string& directory) {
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

void QtWindowService::openAddress(WindowId, std::string_view address) {
    const QString value = fromUtf8(address);
    laterOnGui([value] { QDesktopServices::openUrl(QUrl::fromUserInput(value)); });
}

void QtWindowService::startThread(std::function<void()> procedure, std::size_t stackSize) {
    {
        std::lock_guard lock(mutex_);
        ++threads_;
    }
    struct Start {
        QtWindowService* service;
        std::function<void()> procedure;
    };
    auto* start = new Start{this, std::move(procedure)};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, std::max(stackSize, LeastStack));
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const int rc = pthread_create(
        &thread, &attr,
        [](void* arg) -> void* {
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
                programEnded_ = true;
            }
            closeAll();
        },
        stackSize);
}

void QtWindowService::askToClose(Win& w) {
    std::lock_guard lock(mutex_);
    // A frame inside a call has the windows it called closed too, each as by its close box.
    for (auto& [id, other] : windows_) {
        if (w.def.kind != WindowKind::Frame && other.get() != &w) continue;
        if (other->owner != w.owner || other->closing) continue;
        Event e;
        e.code = event::CloseWindow;
        queue(*other, std::move(e));
    }
}

bool QtWindowService::ending() const {
    std::lock_guard lock(mutex_);
    return ending_;
}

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

int QtWindowService::message(const MessageRequest& request) {
    return onGui([&]() -> int {
        QWidget* parent = QApplication::activeWindow() != nullptr ? QApplication::activeWindow()
                                                                   : frame_.data();
        QMessageBox box(parent);
        box.setWindowTitle(QString::fromStdString(request.title));
        box.setText(QString::fromStdString(request.text));
        box.setIcon(request.icon == icon::Question ? QMessageBox::Question : QMessageBox::Warning);
        std::map<QAbstractButton*, int> codes;
        const std::pair<int, QMessageBox::StandardButton> kinds[] = {
            {button::Ok, QMessageBox::Ok}, {button::Yes, QMessageBox::Yes}, {button::No, QMessageBox::No}};
        for (const auto& [code, standard] : kinds) {
            if ((request.buttons & code) == 0) continue;
            QAbstractButton* b = box.addButton(standard);
            codes[b] = code;
            if (code == request.defaultButton) box.setDefaultButton(static_cast<QPushButton*>(b));
        }
        box.exec();
        const auto it = codes.find(box.clickedButton());
        return it != codes.end() ? it->second : request.defaultButton;
    });
}

void QtWindowService::halt(int exitCode, std::string_view text) {
    // The message box has been answered; the data files are consistent on disk at every
    // moment, so the process may end here from any thread without waiting for the others.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(nullptr);
    _exit(exitCode);
}

QWidget* QtWindowService::widgetOf(Win& w, ControlNumber control) const {
    if (control < 1 || control > static_cast<ControlNumber>(w.controls.size())) return nullptr;
    return w.controls[static_cast<std::size_t>(control - 1)];
}

// A control on a tab shows only while its tab is the selected one of its sheet.
void QtWindowService::applyTabs(Win& w) {
    for (std::size_t i = 0; i < w.controls.size(); ++i) {
        QWidget* widget = w.controls[i];
        if (widget == nullptr || w.def.controls[i].kind == ControlKind::Tab) continue;
        bool shown = !w.programHidden[i];
        const ControlNumber tab = w.def.controls[i].parent;
        if (shown && tab != 0) {
            const auto sheetIt = w.tabSheet.find(tab);
            auto* sheet = sheetIt == w.tabSheet.end() ? nullptr : qobject_cast<QTabWidget*>(widgetOf(w, sheetIt->second));
            shown = sheet != nullptr && sheet->currentWidget() == widgetOf(w, tab);
        }
        if (widget->isHidden() == shown) widget->setVisible(shown);
    }
}

void QtWindowService::setListRows(WindowId id, ControlNumber control, std::shared_ptr<const ListRows> rows) {
    onGui([&] {
        Win* w = find(id);
        if (w == nullptr) return;
        if (auto* list = dynamic_cast<ListControl*>(widgetOf(*w, control))) list->setRows(std::move(rows));
    });
}

int QtWindowService::controlType(WindowId id, ControlNumber control) {
    return onGui([&]() -> int {
        Win* w = find(id);
        if (w == nullptr || widgetOf(*w, control) == nullptr) return 0;
        return controlTypeCode(w->def.controls[static_cast<std::size_t>(control - 1)].kind);
    });
}

ControlNumber QtWindowService::lastControl(WindowId id) {
    Win* w = find(id);
    return w == nullptr ? 0 : static_cast<ControlNumber>(w->def.controls.size());
}

Rect QtWindowService::position(WindowId id, ControlNumber control) {
    return onGui([&]() -> Rect {
        Win* w = find(id);
        if (w == nullptr) return {};
        const DialogUnits& u = *w->units;
        if (control == 0) {
            const QRect outer = w->top ? w->top->geometry() : QRect();
            const QSize inner = w->content ? w->content->size() : QSize();
            return {u.toUnitsX(outer.x()), u.toUnitsY(outer.y()), u.toUnitsX(inner.width()),
                    u.toUnitsY(inner.height())};
        }
        QWidget* widget = widgetOf(*w, control);
        if (widget == nullptr) return {};
        const QRect g = widget->geometry();
        return {u.toUnitsX(g.x()), u.toUnitsY(g.y()), u.toUnitsX(g.width()), u.toUnitsY(g.height())};
    });
}

void QtWindowService::setPosition(WindowId id, ControlNumber control, Rect place) {
    onGui([&] {
        Win* w = find(id);
        if (w == nullptr) return;
        QWidget* widget = widgetOf(*w, control);
        if (widget == nullptr) return;
        // A tab has no place of its own: its move counts towards a batch and does nothing.
        const bool tab = w->def.controls[static_cast<std::size_t>(control - 1)].kind == ControlKind::Tab;
        const DialogUnits& u = *w->units;
        const QRect g(u.x(place.x), u.y(place.y), u.x(place.width), u.y(place.height));
        if (deferred_ <= 0) {
            if (!tab) widget->setGeometry(g);
            return;
        }
        // The moves are collected until as many as the count asked for have come.
        pendingMoves_.emplace_back(tab ? nullptr : widget, g);
        if (static_cast<int>(pendingMoves_.size()) >= deferred_) {
            deferred_ = 0;
            applyMoves();
        }
    });
}

int QtWindowService::deferredMoves() { return onGui([&] { return deferred_; }); }

void QtWindowService::setDeferredMoves(int count) {
    onGui([&] {
        deferred_ = count;
        if (count <= 0) applyMoves();
    });
}

void QtWindowService::applyMoves() {
    for (auto& [widget, place] : pendingMoves_) {
        if (widget) widget->setGeometry(place);
    }
    pendingMoves_.clear();
}

void QtWindowService::standardAction(Win& w, int action) {
    switch (static_cast<StandardAction>(action)) {
    case StandardAction::PrintSetup: {
        if (!printer_) printer_ = std::make_unique<QPrinter>();
        QPageSetupDialog dialog(printer_.get(), w.top);
        dialog.exec();
        break;
    }
    case StandardAction::Exit: askToClose(w); break;
    case StandardAction::Cut:
    case StandardAction::Copy:
    case StandardAction::Paste: {
        QWidget* focused = QApplication::focusWidget();
        const auto act = static_cast<StandardAction>(action);
        if (auto* entry = qobject_cast<QLineEdit*>(focused)) {
            if (act == StandardAction::Cut) entry->cut();
            else if (act == StandardAction::Copy) entry->copy();
            else entry->paste();
        } else if (auto* edit = qobject_cast<QTextEdit*>(focused)) {
            if (act == StandardAction::Cut) edit->cut();
            else if (act == StandardAction::Copy) edit->copy();
            else edit->paste();
        } else if (auto* plain = qobject_cast<QPlainTextEdit*>(focused)) {
            if (act == StandardAction::Cut) plain->cut();
            else if (act == StandardAction::Copy) plain->copy();
            else plain->paste();
        } else if (auto* label = qobject_cast<QLabel*>(focused); label && act == StandardAction::Copy) {
            if (label->hasSelectedText()) QGuiApplication::clipboard()->setText(label->selectedText());
        }
        break;
    }
    case StandardAction::Tile:
        if (area_) area_->tileSubWindows();
        break;
    case StandardAction::Cascade:
        if (area_) area_->cascadeSubWindows();
        break;
    case StandardAction::ArrangeIcons:
        if (area_) {
            int x = 0;
            for (QMdiSubWindow* sub : area_->subWindowList()) {
                if (!sub->isMinimized()) continue;
                const QSize size = sub->size();
                sub->move(x, area_->viewport()->height() - size.height());
                x += size.width();
            }
        }
        break;
    case StandardAction::HelpContents: HelpWindow::show(HelpWindow::Page::Contents, frame_); break;
    case StandardAction::HelpSearch: HelpWindow::show(HelpWindow::Page::Search, frame_); break;
    case StandardAction::HelpOnHelp: HelpWindow::show(HelpWindow::Page::UsingHelp, frame_); break;
    case StandardAction::None: break;
    }
}

QWidget* QtWindowService::windowWidget(const std::string& title) const {
    std::lock_guard lock(mutex_);
    for (const auto& [id, w] : windows_) {
        if (w->def.title == title && !w->closing) return w->top;
    }
    return nullptr;
}

QWidget* QtWindowService::controlWidget(const std::string& title, ControlNumber control) const {
    std::lock_guard lock(mutex_);
    for (const auto& [id, w] : windows_) {
        if (w->def.title != title || w->closing) continue;
        if (control < 1 || control > static_cast<ControlNumber>(w->controls.size())) return nullptr;
        return w->controls[static_cast<std::size_t>(control - 1)];
    }
    return nullptr;
}

QAction* QtWindowService::menuAction(const std::string& title, ControlNumber command) const {
    std::lock_guard lock(mutex_);
    for (const auto& [id, w] : windows_) {
        if (w->def.title != title) continue;
        const auto it = w->commands.find(command);
        return it == w->commands.end() ? nullptr : it->second;
    }
    return nullptr;
}

bool QtWindowService::postTo(const std::string& title, int code, ControlNumber control) {
    Win* target = nullptr;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, w] : windows_) {
            if (w->def.title == title && !w->closing) target = w.get();
        }
    }
    if (target == nullptr) return false;
    Event e;
    e.code = code;
    e.control = control;
    queue(*target, std::move(e));
    return true;
}

bool QtWindowService::waitIdle(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int calm = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        bool idle = false;
        {
            std::unique_lock lock(mutex_);
            bool queued = false;
            for (const auto& [id, w] : windows_) queued = queued || !w->events.empty();
            idle = waiting_ == threads_ && !queued;
            if (!idle) idleChanged_.wait_for(lock, std::chrono::milliseconds(2));
        }
        // Idle twice in a row, with the GUI's own queue processed between.
        calm = idle ? calm + 1 : 0;
        if (calm >= 3) return true;
    }
    return false;
}

int QtWindowService::liveThreads() const {
    std::lock_guard lock(mutex_);
    return threads_;
}

}  // namespace velloran::qt
