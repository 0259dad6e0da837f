// The window resizer: keeps the controls of a resizable window in proportion when its size
// changes, computing every move from the layout recorded when the window opened.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/windows/window.h"

namespace velloran {

// A position group: position and size in dialog units.
struct PositionGroup {
    std::int16_t XPOS = 0;
    std::int16_t YPOS = 0;
    std::uint16_t WIDTH = 0;
    std::uint16_t HEIGHT = 0;
};

// One recorded control.
struct ResizerControl {
    std::int16_t ID = 0;     // the control's number
    std::uint16_t TYPE = 0;  // its kind code, as the window service reports it
    std::uint16_t POSITIONALSTRATEGY =
        0;  // low byte 0x10: nearest horizontal edge; 0x1000: nearest vertical edge
    std::uint16_t RESIZESTRATEGY = 0;  // bit 1: keep the width; bit 2: keep the height
    PositionGroup POS;                 // at initialisation
};

class WINDOWRESIZER {
public:
    // Records the window's size and every control's place; `strategy` 2 gives the default
    // strategies (buttons keep their size at the nearest edges, entries keep their height).
    void Initialise(Window& window, int strategy);
    // Moves and sizes every recorded control for the window's present size.
    void Resize();
    // Disposes of the control list.
    void Release();

    PositionGroup ORIGWIN;      // the window when the resizer was initialised
    PositionGroup PREVIOUSWIN;  // the window at the last resize handled
    std::unique_ptr<std::vector<ResizerControl>> CONTROLQUEUE;  // null until initialised

private:
    Window* window_ = nullptr;
};

}  // namespace velloran
