// The window service as window procedures see it: open and close windows, wait for events,
// show values in controls, read and set properties, and the dialogs, clipboard and threads.
// The desktop program provides it with Qt on the GUI thread; every call here is synchronous.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/events.h"
#include "platform/window_def.h"

namespace velloran {

// A window's identity with the service; 0 is "no window".
using WindowId = std::int64_t;

class WindowService {
public:
    virtual ~WindowService() = default;

    // Creates the window of a definition and shows it. A window opened by a procedure thread
    // that already has a window open is a call: the earlier window takes no input until the
    // new one has closed (a frame keeps its standard menu actions and child windows usable).
    virtual WindowId open(const WindowDef& def) = 0;
    virtual void close(WindowId window) = 0;

    // Waits for the window's next event. Called without the turn held.
    virtual Event nextEvent(WindowId window) = 0;
    virtual void post(WindowId window, Event event) = 0;

    // Shows a text or a number in a control (entries, displays, texts, progress bars).
    virtual void setText(WindowId window, ControlNumber control, std::string_view text) = 0;
    virtual void setValue(WindowId window, ControlNumber control, std::int64_t value) = 0;
    // What an entry shows now.
    virtual std::string text(WindowId window, ControlNumber control) = 0;
    virtual void setProperty(WindowId window, ControlNumber control, int property,
                             std::int64_t value) = 0;
    virtual std::int64_t property(WindowId window, ControlNumber control, int property) = 0;
    virtual void focus(WindowId window, ControlNumber control) = 0;
    virtual void beep() = 0;
    // The wait pointer over the whole program, or the normal one again.
    virtual void setWaitPointer(bool wait) = 0;

    // The directory dialog: on a choice, `directory` receives the chosen directory, ending
    // with a path separator, and the answer is true; on cancel it is left as it was.
    virtual bool chooseDirectory(WindowId owner, std::string_view title, std::string& directory) = 0;
    virtual void setClipboard(std::string_view text) = 0;
    // Hands a web address to the desktop, which opens it in the user's web browser; never waits.
    virtual void openAddress(WindowId owner, std::string_view address) = 0;

    // Starts a procedure on a thread of its own with at least the requested stack; the thread
    // takes the turn before it runs the procedure and gives it back when it ends.
    virtual void startThread(std::function<void()> procedure, std::size_t stackSize) = 0;
};

// The service procedures use; set by the program at start-up.
WindowService& windows();
void setWindowService(WindowService* service);

}  // namespace velloran
