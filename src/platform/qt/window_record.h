// What the Qt window service keeps of one open window: its definition, its widgets (the
// top-level one, the one its controls lie on, one per control), its menu commands, the events
// queued for its procedure, and where it stands in a call. Widgets are reached by control
// number through widget(n) alone, which answers null for a number the window has no widget for.
#pragma once

#include <QPointer>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "platform/qt/controls.h"
#include "platform/windows/events.h"
#include "platform/windows/window_def.h"
#include "platform/windows/window_service.h"

class QAction;
class QWidget;

namespace velloran::qt {

struct WindowRecord {
    WindowId id = 0;
    WindowDef def;
    std::thread::id owner;                    // the procedure thread that opened it
    QPointer<QWidget> top;                    // the frame, dialog or child window
    QPointer<QWidget> content;                // the widget the controls lie on
    std::vector<QPointer<QWidget>> controls;  // control n at n - 1; null for none
    std::map<ControlNumber, QAction*> commands;
    std::vector<ControlNumber> ownCommands;  // commands that are not standard actions
    std::deque<Event> events;                // queued, not yet taken
    std::condition_variable_any ready;       // an event was queued
    bool closing = false;                    // the service itself is closing it
    bool waiting = false;                    // its procedure waits for its next event
    WindowId calledFrom = 0;                 // the window that waits in the call to this one
    std::vector<std::pair<QPointer<QAction>, bool>> suspended;  // own commands while in a call
    std::vector<bool> programHidden;  // hidden by the definition or the procedure
    bool built = false;               // every control has been created
    bool shown = false;               // opened and shown: later resizes are the user's
    std::map<ControlNumber, ControlNumber> tabSheet;  // each tab's sheet
    std::unique_ptr<DialogUnits> units;

    // Control n's widget, or null when n is no control of this window or has no widget.
    QWidget* widget(ControlNumber n) const;
    // Control n's widget, or the top-level widget for 0 (the window itself).
    QWidget* widgetOrWindow(ControlNumber n) const { return n == 0 ? top.data() : widget(n); }
    // Control n's definition; only for an n that widget(n) answers a widget for.
    const ControlDef& definition(ControlNumber n) const { return def.controls[index(n)]; }
    static std::size_t index(ControlNumber n) { return static_cast<std::size_t>(n - 1); }

    // Shows each control the procedure has not hidden, a control on a tab only while its tab
    // is the selected one of its sheet.
    void showSelectedTabs();
    // Adds to an event what the entries show that the user typed: the entry the event belongs
    // to and the entries edited since the procedure last showed a value in them (GUI thread).
    void snapshotEntries(Event& e) const;
};

}  // namespace velloran::qt
