/*
 * Holds the pointer through which procedures on any thread reach the window service; it is not
 * owned here, and must be set before windows() is called.
 */
#include "platform/windows/window_service.h"

#include <atomic>
#include <cassert>

namespace velloran {

namespace {
std::atomic<WindowService*> current{nullptr};
}

WindowService& windows() {
    WindowService* service = current.load();
    assert(service != nullptr && "the program sets its window service at start-up");
    return *service;
}

void setWindowService(WindowService* service) { current.store(service); }

// Adding 1 keeps 0 free for "no control": Box gives 1 and Tab 13, so reordering the kinds changes
// the codes.
int controlTypeCode(ControlKind kind) { return static_cast<int>(kind) + 1; }

}  // namespace velloran
