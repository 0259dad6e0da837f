// The window-procedure skeleton, written once: load the window, open it, handle events until
// it closes (initialising once, refreshing, redisplaying refused input), then close it.
#pragma once

#include <cstdint>

#include "platform/windows/window.h"

namespace velloran {

class WindowProcedure {
public:
    explicit WindowProcedure(WindowDef def) : window(std::move(def)) {}
    WindowProcedure(const WindowProcedure&) = delete;
    WindowProcedure& operator=(const WindowProcedure&) = delete;
    virtual ~WindowProcedure() = default;

    // Runs the window from opening to closing; returns when it has closed.
    void run();

protected:
    // The window's own steps before it opens (its files, for one).
    virtual void opening() {}
    // The one-time initialisation; ends with a refresh.
    virtual void initialise() { refresh(); }
    // Redisplays every control from its variable and clears the refresh-wanted flag; skipped
    // while the service reports that the window's redisplay is suspended.
    virtual void refresh();
    // The window's own handling of an event, after the skeleton's.
    virtual void takeEvent(const Event& e) = 0;
    // The return routine's own steps, before the window closes.
    virtual void closing() {}

    Window window;
    std::int32_t windowOpened = 0;       // the window has been opened
    std::int32_t windowInitialised = 0;  // the one-time initialisation has run
    std::int32_t refreshWanted = 0;      // the next refresh rebuilds what depends on it
};

}  // namespace velloran
