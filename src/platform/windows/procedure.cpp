/*
 * Drives a window through its life: the skeleton acts on each event first, then passes it to the
 * derived class through takeEvent, until CloseWindow ends the loop.
 */
#include "platform/windows/procedure.h"

#include "platform/windows/turn.h"

namespace velloran {

void WindowProcedure::refresh() {
    // Returning here leaves refreshWanted set, so a later refresh still sees the request.
    if (window.property(0, property::NoRefresh) != 0) return;
    window.displayAll();
    refreshWanted = 0;
}

void WindowProcedure::run() {
    TurnHolder turn;
    if (lastKeyCode() == key_code::MouseRight) setLastKeyCode(0);
    opening();
    window.open();
    windowOpened = 1;
    for (;;) {
        const Event e = window.nextEvent();
        switch (e.code) {
        case event::OpenWindow:
            if (windowInitialised == 0) {
                initialise();
                windowInitialised = 1;
            }
            window.focus(1);
            break;
        case event::Refresh:
            refreshWanted = 1;
            refresh();
            break;
        case event::Rejected:
            windows().beep();
            window.display(e.control);
            window.focus(e.control);
            break;
        default: break;
        }
        if (e.code == event::CloseWindow) {
            // The derived class receives CloseDown in place of CloseWindow, as its last event.
            Event closing;
            closing.code = event::CloseDown;
            takeEvent(closing);
            break;
        }
        takeEvent(e);
    }
    closing();
    // Skipped if a derived class has already cleared the flag.
    if (windowOpened != 0) window.close();
    windowOpened = 0;
}

}  // namespace velloran
