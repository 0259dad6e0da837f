// Building a window on Qt from its definition: the top-level widget (the frame with its area of
// child windows, a dialog centred over the frame, or a child window in the area), the controls
// in definition order and stacked as the definition means them, the frame's menus and status
// bar, and the window's first size and place; then showing it. The widgets report what the user
// does through the hooks the service gives; building keeps no state of its own.
#pragma once

#include <QPointer>

#include <functional>

#include "platform/qt/window_record.h"

class QMainWindow;
class QMdiArea;
class QObject;

namespace velloran::qt {

// Where windows go: the frame and its area of child windows, null until the frame is built.
struct Desktop {
    QPointer<QMainWindow> frame;
    QPointer<QMdiArea> area;
};

// How a window's widgets reach the service, each on the GUI thread. The window may have
// closed by the time one is called: the hooks look it up again.
struct WindowHooks {
    QObject* context = nullptr;                           // the connections live as long as it does
    std::function<void(Event)> send;                      // an event for the window's procedure
    std::function<void(StandardAction)> standardAction;   // a menu item the service answers itself
    std::function<void(ControlNumber sheet)> tabChanged;  // a sheet's selected tab changed
    std::function<bool()> closeAsked;  // the close box or Escape; answers whether it closes now
    std::function<void()> resized;     // a resizable window changed size
};

// Creates the window's widgets into `w` (its definition and id are set). Building the frame
// makes it the desktop's; with `restoreFramePlace` the frame gets the place it last had.
void buildWindow(WindowRecord& w, Desktop& desktop, const WindowHooks& hooks,
                 bool restoreFramePlace);

// Shows a built window in front, a child window wholly in view where it fits.
void showWindow(WindowRecord& w, const Desktop& desktop);

}  // namespace velloran::qt
