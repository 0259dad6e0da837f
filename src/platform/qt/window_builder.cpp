#include "platform/qt/window_builder.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QTabWidget>

#include <algorithm>
#include <map>
#include <string>

#include "platform/qt/controls.h"
#include "platform/qt/frame_memory.h"
#include "platform/qt/list_control.h"

namespace velloran::qt {

namespace {

// Turns the close box into a close-window event for the window's procedure.
class CloseGuard final : public QObject {
public:
    // An empty onResize is allowed and means that size changes go unreported.
    CloseGuard(QObject* parent, std::function<bool()> shouldClose, std::function<void()> onResize)
        : QObject(parent), shouldClose_(std::move(shouldClose)), onResize_(std::move(onResize)) {}

protected:
    // Returning true ends the event here; otherwise it goes on to the widget, so a permitted close
    // and every resize still get Qt's normal handling.
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The hook is asked once per close attempt. On false the event is ignored as well as
        // swallowed, so close() reports to its caller that the window stayed open.
        if (event->type() == QEvent::Close && !shouldClose_()) {
            event->ignore();
            return true;
        }
        // Escape would hide a dialog behind its procedure's back: it asks to close instead.
        if (event->type() == QEvent::KeyPress && qobject_cast<QDialog*>(watched) != nullptr &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            // The answer is dropped on purpose: Escape only makes the request, and the dialog
            // stays visible whatever the hook returns.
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

// A child window opens where the user looks: wholly inside the visible part of the area when
// it fits there, otherwise at its left or top edge (the area scrolls to the rest).
void keepInView(QWidget& child, const QWidget& view) {
    const QRect g = child.geometry();
    // The inner max keeps the upper bound from falling below 0, which std::clamp does not allow.
    // In a view 800 wide, a child 300 wide at x 650 has the limit 500 and moves there; a child
    // 1000 wide has the limit 0 and starts at the left edge.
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
        // The action's other shortcuts are put back, so only Ctrl+F4 is lost. Two enabled
        // shortcuts on the same key would be ambiguous to Qt, and neither would emit its normal
        // signal.
        if (keys.removeAll(closeKey) > 0) action->setShortcuts(keys);
    }
}

// Fields other than the code and the control keep their defaults; callers that report keys fill
// those in afterwards.
Event eventFor(int code, ControlNumber control) {
    Event e;
    e.code = code;
    e.control = control;
    return e;
}

// The top-level widget and the one the controls lie on.
void buildTop(WindowRecord& w, Desktop& desktop) {
    switch (w.def.kind) {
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
        QObject::connect(closeChild, &QShortcut::activated, area, [area] {
            QMdiSubWindow* sub = area->activeSubWindow();
            // close() sends a Close event through the child's CloseGuard, so its procedure is
            // asked just as for the close box. A disabled child is left alone, because the
            // shortcut belongs to the frame and would otherwise still reach it.
            if (sub != nullptr && sub->isEnabled()) sub->close();
        });
        // From here on, dialogs and child windows built with this Desktop attach to the frame.
        desktop.frame = frame;
        desktop.area = area;
        w.content = frame;
        w.top = frame;
        break;
    }
    case WindowKind::Dialog: {
        // Without a frame the parent is null and the dialog stands on its own. With one, Qt keeps
        // it in front of the frame and deletes it along with the frame.
        auto* dialog = new QDialog(desktop.frame.data());
        dialog->setModal(false);
        w.content = dialog;
        w.top = dialog;
        break;
    }
    case WindowKind::Child: {
        auto* content = new QWidget;
        w.content = content;
        if (desktop.area) {
            auto* sub = desktop.area->addSubWindow(content);
            // QMdiArea sets delete-on-close on the subwindow it makes for a plain widget. Left on,
            // a permitted close would destroy the widgets while the record still describes them.
            sub->setAttribute(Qt::WA_DeleteOnClose, false);
            leaveCloseKeyToFrame(*sub);
            w.top = sub;
        } else {
            // With no area, the content is itself the top-level widget. showWindow compares the
            // two pointers to tell this case from a wrapped child.
            w.top = content;
        }
        break;
    }
    }
    w.top->setObjectName(QString::fromStdString(w.def.title));
    w.top->setWindowTitle(QString::fromStdString(w.def.title));
    if (!w.def.icon.empty()) w.top->setWindowIcon(QIcon(QString::fromStdString(w.def.icon)));
}

// The widget of control `i`, placed on `parent`; null for a kind that has none.
QWidget* createWidget(WindowRecord& w, std::size_t i, QWidget* parent, const QFont& font) {
    const DialogUnits& units = *w.units;
    const ControlDef& cdef = w.def.controls[i];
    switch (cdef.kind) {
    case ControlKind::List: {
        auto* list = new ListControl(cdef.picture, parent, units.unitX);
        list->setPathColumns(cdef.pathColumns);
        list->setFont(cdef.fontName.empty() ? font : windowFont(cdef.fontName, cdef.fontSize));
        list->setGeometry(units.x(cdef.x), units.y(cdef.y), units.x(cdef.width),
                          units.y(cdef.height));
        return list;
    }
    case ControlKind::Sheet: {
        auto* sheet = new QTabWidget(parent);
        sheet->setFont(font);
        sheet->setGeometry(units.x(cdef.x), units.y(cdef.y), units.x(cdef.width),
                           units.y(cdef.height));
        return sheet;
    }
    case ControlKind::Tab:
        // A tab of the sheet before it: a page of that sheet.
        for (std::size_t k = i; k-- > 0;) {
            if (auto* sheet = qobject_cast<QTabWidget*>(w.controls[k].data())) {
                auto* page = new QWidget(sheet);
                sheet->addTab(page, QString::fromStdString(cdef.text));
                w.tabSheet[static_cast<ControlNumber>(i + 1)] = static_cast<ControlNumber>(k + 1);
                return page;
            }
        }
        return nullptr;
    default: return createControl(cdef, parent, font, units);
    }
}

// A button pressed while the keyboard focus stays in an entry of its window (a screen reader's
// press, an access key) first finishes the entry's edit, as a click that takes the focus does:
// what was typed is entered before the button acts, and nothing of it comes after.
void finishPendingEdit(const QWidget* content) {
    auto* entry = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    if (entry == nullptr || !content->isAncestorOf(entry) || !entry->isModified() ||
        !entry->hasAcceptableInput()) {
        return;
    }
    emit entry->editingFinished();
}

// Connects what the user does with a control's widget to the events of its procedure.
void report(QWidget* widget, ControlNumber number, bool live, const QWidget* content,
            const WindowHooks& hooks) {
    auto send = [send = hooks.send, number](int code) { send(eventFor(code, number)); };
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
        QObject::connect(button, &QPushButton::clicked, hooks.context, [send, content] {
            finishPendingEdit(content);
            send(event::Accepted);
        });
    } else if (auto* entry = qobject_cast<QLineEdit*>(widget)) {
        if (live) {
            QObject::connect(entry, &QLineEdit::textEdited, hooks.context,
                             [send] { send(event::Changed); });
        } else {
            QObject::connect(entry, &QLineEdit::editingFinished, hooks.context, [send, entry] {
                if (!entry->isModified()) return;
                send(event::Accepted);
                entry->setModified(false);
            });
        }
    } else if (auto* region = dynamic_cast<RegionWidget*>(widget)) {
        region->clicked = [send] { send(event::Clicked); };
        region->entered = [send] { send(event::PointerIn); };
        region->left = [send] { send(event::PointerOut); };
    } else if (auto* list = dynamic_cast<ListControl*>(widget)) {
        list->report = [send = hooks.send, number](int code, int keyCode, char32_t keyChar) {
            Event e = eventFor(code, number);
            e.keyCode = keyCode;
            e.keyChar = keyChar;
            send(std::move(e));
        };
    } else if (auto* sheet = qobject_cast<QTabWidget*>(widget)) {
        QObject::connect(sheet, &QTabWidget::currentChanged, hooks.context,
                         [tabChanged = hooks.tabChanged, number] { tabChanged(number); });
    }
}

// Controls, in definition order; boxes and frames behind, regions in front.
void buildControls(WindowRecord& w, const QFont& font, const WindowHooks& hooks) {
    const WindowDef& def = w.def;
    w.controls.resize(def.controls.size());
    QWidget* parent = def.kind == WindowKind::Frame ? nullptr : w.content.data();
    for (std::size_t i = 0; parent != nullptr && i < def.controls.size(); ++i) {
        const auto number = static_cast<ControlNumber>(i + 1);
        QWidget* widget = createWidget(w, i, parent, font);
        if (widget == nullptr) continue;
        widget->setObjectName(QString("control-%1").arg(number));
        const ControlDef& cdef = def.controls[i];
        if (!cdef.statusText.empty()) widget->setStatusTip(QString::fromStdString(cdef.statusText));
        w.controls[i] = widget;
        report(widget, number, cdef.live, parent, hooks);
    }
    w.programHidden.resize(def.controls.size());
    for (std::size_t i = 0; i < def.controls.size(); ++i)
        w.programHidden[i] = def.controls[i].hidden;
    w.built = true;
    w.showSelectedTabs();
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
}

// The window's own keys, answered while the focus is anywhere inside it.
void buildKeys(WindowRecord& w, const WindowHooks& hooks) {
    int place = 0;
    for (const std::string& key : w.def.keys) {
        auto* shortcut = new QShortcut(QKeySequence(QString::fromStdString(key)), w.content);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        // The procedure receives the key's place in the definition, counted from 1, not a Qt key
        // code. Reordering the keys therefore changes what it receives.
        const int keyCode = ++place;
        QObject::connect(shortcut, &QShortcut::activated, hooks.context,
                         [send = hooks.send, keyCode] {
                             // Control 0 marks the event as belonging to the window, since control
                             // numbers start at 1.
                             Event e = eventFor(event::Key, 0);
                             e.keyCode = keyCode;
                             send(std::move(e));
                         });
    }
}

// The Window menu lists the child windows below its own items, the active one checked.
void listChildWindows(QMenu* windowMenu, const QPointer<QMdiArea>& area, QObject* context) {
    // This separator is also the marker for the rebuild: everything after it is thrown away each
    // time the menu opens, so permanent items must be added before this call.
    QAction* listStart = windowMenu->addSeparator();
    QObject::connect(windowMenu, &QMenu::aboutToShow, context, [windowMenu, listStart, area] {
        const auto actions = windowMenu->actions();
        bool after = false;
        for (QAction* a : actions) {
            if (after) {
                // The loop walks a copy of the action list, so removing while iterating does not
                // disturb it. Removal takes effect at once; deletion waits for the event loop.
                windowMenu->removeAction(a);
                a->deleteLater();
            }
            if (a == listStart) after = true;
        }
        int n = 0;
        for (QMdiSubWindow* sub : area->subWindowList()) {
            // The digit is the mnemonic, in order of creation: "&1 Title", "&2 Title". From the
            // tenth window on only the first digit is marked, so "&10" shares the key 1.
            QAction* a = windowMenu->addAction(QString("&%1 %2").arg(++n).arg(sub->windowTitle()));
            a->setCheckable(true);
            a->setChecked(sub == area->activeSubWindow());
            QObject::connect(a, &QAction::triggered, area,
                             [area, sub] { area->setActiveSubWindow(sub); });
        }
        listStart->setVisible(n > 0);
    });
}

// Menus and the status bar of a frame.
void buildMenus(WindowRecord& w, QMainWindow& frame, const Desktop& desktop,
                const WindowHooks& hooks) {
    const WindowDef& def = w.def;
    std::map<std::string, QMenu*> menus;
    ControlNumber number = 0;
    for (const auto& item : def.menu) {
        QMenu*& menu = menus[item.menu];
        if (menu == nullptr) {
            menu = frame.menuBar()->addMenu(QString::fromStdString(item.menu));
            for (const auto& status : def.menuStatus) {
                const auto tab = status.find('\t');
                if (status.substr(0, tab) == item.menu) {
                    menu->menuAction()->setStatusTip(
                        QString::fromStdString(status.substr(tab + 1)));
                }
            }
        }
        if (item.text.empty()) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(QString::fromStdString(item.text));
        action->setStatusTip(QString::fromStdString(item.statusText));
        if (!item.shortcut.empty())
            action->setShortcut(QKeySequence(QString::fromStdString(item.shortcut)));
        action->setEnabled(!item.disabled);
        const ControlNumber command = --number;
        w.commands[command] = action;
        if (item.action == StandardAction::None) w.ownCommands.push_back(command);
        const StandardAction standard = item.action;
        QObject::connect(
            action, &QAction::triggered, hooks.context,
            [send = hooks.send, standardAction = hooks.standardAction, command, standard] {
                if (standard != StandardAction::None) standardAction(standard);
                else send(eventFor(event::Accepted, command));
            });
    }
    if (def.windowList && menus.count("&Window") != 0 && desktop.area) {
        listChildWindows(menus["&Window"], desktop.area, hooks.context);
    }
    QStatusBar* bar = frame.statusBar();
    bar->setAccessibleName("Status");
    int place = 0;
    for (const int width : def.statusSections) {
        ++place;
        if (width < 0) continue;  // the first section is the status text area itself
        auto* section = new QLabel(bar);
        section->setAccessibleName(QString("Status section %1").arg(place));
        section->setFrameShape(QFrame::StyledPanel);
        section->setFrameShadow(QFrame::Sunken);
        section->setFixedWidth(w.units->x(width));
        bar->addPermanentWidget(section);
    }
}

// The window's first size, and a dialog's place over the frame.
void sizeWindow(WindowRecord& w, const Desktop& desktop, bool restoreFrame) {
    const WindowDef& def = w.def;
    const QSize size(w.units->x(def.width), w.units->y(def.height));
    if (def.kind == WindowKind::Frame) {
        // The frame's size is that of its area between menu bar and status bar.
        w.top->resize(size.width(), size.height() + 48);
        // Runs after the resize, so the defined size is only the starting point for whatever place
        // is restored.
        if (restoreFrame) restoreFramePlace(*w.top);
    } else if (def.resizable) {
        // The extra pixels go to child windows alone: 400 by 300 becomes 408 by 328 for a
        // resizable child and stays 400 by 300 for a resizable dialog.
        w.top->resize(def.kind == WindowKind::Child ? size + QSize(8, 28) : size);
    } else {
        w.top->setFixedSize(size);
    }
    if (def.kind == WindowKind::Dialog && desktop.frame) {
        const QRect over = desktop.frame->frameGeometry();
        // Half the dialog's size is taken off the frame's centre. With the centre at (500, 400), a
        // 300 by 200 dialog is placed at (350, 300).
        w.top->move(over.center() - QPoint(size.width() / 2, size.height() / 2));
    }
}

}  // namespace

void buildWindow(WindowRecord& w, Desktop& desktop, const WindowHooks& hooks,
                 bool restoreFramePlace) {
    const QFont font = windowFont(w.def.fontName, w.def.fontSize);
    // Must exist before any control, status section or window size is computed, as all of them
    // convert through it.
    w.units = std::make_unique<DialogUnits>(font);
    buildTop(w, desktop);
    w.content->setFont(font);
    buildControls(w, font, hooks);
    buildKeys(w, hooks);
    if (auto* frame = qobject_cast<QMainWindow*>(w.top.data()))
        buildMenus(w, *frame, desktop, hooks);
    // The guard is a child of the window it watches and goes away with it. A window that is not
    // resizable gets an empty function in place of the resize hook. Since the guard is installed
    // before sizeWindow, the first size can be reported too.
    w.top->installEventFilter(new CloseGuard(
        w.top, hooks.closeAsked, w.def.resizable ? hooks.resized : std::function<void()>()));
    sizeWindow(w, desktop, restoreFramePlace);
}

void showWindow(WindowRecord& w, const Desktop& desktop) {
    w.top->show();
    w.top->raise();
    w.top->activateWindow();
    // Only a child wrapped in a subwindow is adjusted, because its coordinates are relative to the
    // area's viewport. A child that is its own top-level widget has screen coordinates, to which
    // those limits do not apply.
    if (w.def.kind == WindowKind::Child && desktop.area && w.top != w.content) {
        keepInView(*w.top, *desktop.area->viewport());
    }
}

}  // namespace velloran::qt
