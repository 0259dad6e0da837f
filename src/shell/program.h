// The desktop program from start to end: the options that need no window, the application on
// a display, and then the program initialiser and the frame on the program thread with Qt's
// event loop on the calling thread. Each executable's main() runs it.
#pragma once

#include <functional>

namespace velloran::qt {
class QtWindowService;
}

namespace velloran {

// What an executable asks of the run beyond the program itself.
struct DesktopRun {
    // The frame opens where it last closed and keeps its place in the user's settings.
    bool rememberFrame = true;
    // Runs on the GUI thread once the program thread has started, before the event loop.
    std::function<void(qt::QtWindowService&)> started;
};

// The whole program from its command line on; answers its exit status.
int runDesktop(int& argc, char** argv, const DesktopRun& run = {});

// Runs the program until the frame has closed and every procedure thread has returned, and
// answers the event loop's exit status, in an application that exists. `started` runs on the
// GUI thread once the program thread has been started, before the event loop.
int runDesktopProgram(qt::QtWindowService& service, const std::function<void()>& started = {});

}  // namespace velloran
