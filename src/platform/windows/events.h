// Events that window procedures act on and the properties they read and set, by the numbers
// the window service gives them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/windows/window_def.h"

namespace velloran {

namespace event {
inline constexpr int Accepted = 0x01;      // a button, entry or menu item was chosen
inline constexpr int NewSelection = 0x02;  // a list's or sheet's selection changed
inline constexpr int ScrollUp = 0x03;
inline constexpr int ScrollDown = 0x04;
inline constexpr int PageUp = 0x05;
inline constexpr int PageDown = 0x06;
inline constexpr int ScrollTop = 0x07;
inline constexpr int ScrollBottom = 0x08;
inline constexpr int Clicked = 0x0a;     // a region was clicked
inline constexpr int PointerIn = 0x0b;   // the pointer entered a region
inline constexpr int PointerOut = 0x0c;  // the pointer left a region
inline constexpr int AlertKey = 0x0f;    // a list reported one of its alert keys
inline constexpr int ScrollDrag = 0x14;  // a list's thumb was dropped
inline constexpr int TabChanging = 0x15;
inline constexpr int Rejected = 0x1a;  // what was typed into a control was refused
inline constexpr int TabChanged = 0x101;
inline constexpr int Key = 0x102;      // one of the window's keys: keyCode is its place in the list
inline constexpr int Changed = 0x103;  // the user changed a live entry's text
inline constexpr int CloseWindow = 0x201;  // closes the window: the event loop ends
inline constexpr int CloseDown = 0x202;    // the window is closing
inline constexpr int OpenWindow = 0x203;   // the window has opened
inline constexpr int Refresh = 0x206;      // a refresh was asked for
inline constexpr int Resized = 0x231;
}  // namespace event

namespace property {
inline constexpr int Text = 0x7c00;  // a window's title or a control's text
inline constexpr int Width = 0x7c04;
inline constexpr int Height = 0x7c05;
inline constexpr int FontColour = 0x7c12;  // 0xBBGGRR
inline constexpr int Disabled = 0x7c5f;
inline constexpr int Hidden = 0x7c65;
inline constexpr int VScroll = 0x7c8b;
inline constexpr int Items = 0x7c8e;       // a list's rows a page
inline constexpr int Selected = 0x7c8f;    // a list's selected row
inline constexpr int Handle = 0x7c96;      // the window's system handle
inline constexpr int NoRefresh = 0x7c9a;   // redisplay of the window is suspended (read)
inline constexpr int VScrollPos = 0x7c9e;  // a list's thumb, 0 to 100
inline constexpr int MinWidth = 0x7cad;
inline constexpr int MinHeight = 0x7cae;
inline constexpr int Alert = 0x7d06;
inline constexpr int SelectText = 0x7d10;  // selects the whole text of an entry (set only)
}  // namespace property

// Last key codes the procedures test.
namespace key_code {
inline constexpr int MouseRight = 2;
inline constexpr int MouseLeft2 = 5;     // a double-click
inline constexpr int Character = 0x100;  // a key that gives a character (keyChar)
}  // namespace key_code

struct Event {
    int code = 0;
    ControlNumber control = 0;  // the control or menu item it belongs to; 0 for the window
    int keyCode = 0;            // the key or mouse button behind the event (key_code), or 0
    char32_t keyChar = 0;       // the character the key gives, or 0
    // Entry texts at the moment the event was queued, so what was typed reaches the
    // procedure's variables before it handles the event.
    std::vector<std::pair<ControlNumber, std::string>> entryTexts;
};

}  // namespace velloran
