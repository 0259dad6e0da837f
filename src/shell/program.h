// The desktop program from start to end, in an application that exists: the program
// initialiser and then the frame on the program thread, Qt's event loop on the calling thread.
#pragma once

#include <functional>

namespace velloran::qt {
class QtWindowService;
}

namespace velloran {

// Runs the program until the frame has closed and every procedure thread has returned, and
// answers the event loop's exit status. `started` runs on the GUI thread once the program
// thread has been started, before the event loop (the screenshot run and tests hook in there).
int runDesktopProgram(qt::QtWindowService& service, const std::function<void()>& started = {});

}  // namespace velloran
