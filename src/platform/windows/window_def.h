// Window definitions: the controls, menus and status bar of a window as plain tables, with
// positions and sizes in dialog units. Controls are numbered 1, 2, … in definition order;
// menu items -1, -2, … in menu order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velloran {

// A control's number: 1, 2, … for controls, -1, -2, … for menu items; 0 means "none".
using ControlNumber = std::int32_t;

enum class ControlKind {
    Box,      // a plain rectangle; `filled` gives its colour; stands behind what lies on it
    Frame,    // an etched frame around other controls; stands behind them
    Text,     // a text that is not a control's label
    Prompt,   // a control's label
    Entry,    // a one-line entry, picture "@s255"; read-only when `readOnly`
    Display,  // a one-line read-only text, picture "@s128"
    Button,
    ProgressBar,  // range 0 to 100
    Picture,      // a picture from the program's resources, at its natural size
    Region,       // an invisible area that reports clicks and the pointer; stands in front
    List,         // rows of a queue laid out by a list format
    Sheet,        // a set of tabs
    Tab,          // a tab of the sheet it follows
};

// Standard actions that the window service carries out for a menu item by itself.
enum class StandardAction {
    None,
    PrintSetup,
    Exit,
    Cut,
    Copy,
    Paste,
    Tile,
    Cascade,
    ArrangeIcons,
    HelpContents,
    HelpSearch,
    HelpOnHelp,
};

struct Rgb {
    int red = 0, green = 0, blue = 0;
};

struct ControlDef {
    ControlKind kind;
    std::string text;           // caption, the picture's resource name for a Picture, or a
                                // progress bar's name for screen readers
    int x = 0, y = 0;           // dialog units
    int width = 0, height = 0;  // dialog units; 0 gives the control's natural size
    std::string picture;        // entries and displays: "@s255"; lists: the list format
    bool hidden = false;        // at open
    bool readOnly = false;
    bool live = false;  // entries: every change the user makes is reported as event::Changed,
                        // and leaving the entry reports nothing
    bool wrap = false;  // texts: wrapped within the width
    bool underline = false;
    std::string fontName;  // empty: the window's font
    int fontSize = 0;      // points; 0: the window's
    bool bold = false;
    Rgb colour;  // text colour (texts), fill colour (boxes)
    bool hasColour = false;
    bool filled = false;           // boxes
    std::string cursor;            // "hand" for a pointer of its own
    ControlNumber parent = 0;      // the tab a control lies on, or 0
    std::string statusText;        // shown in the frame's status bar while the pointer is over the
                                   // control, and while a list has the focus
    bool defaultButton = false;    // buttons: Enter in the window's entries presses it
    std::vector<int> pathColumns;  // lists: the columns (0-based) that show file paths
};

// A control of a kind with its text, position and size; the rest as the definition sets it.
inline ControlDef control(ControlKind kind, std::string text, int x, int y, int width = 0,
                          int height = 0) {
    ControlDef def{};
    def.kind = kind;
    def.text = std::move(text);
    def.x = x;
    def.y = y;
    def.width = width;
    def.height = height;
    return def;
}

struct MenuItemDef {
    std::string menu;        // the menu's title, e.g. "&File"
    std::string text;        // the item's text; empty for a separator (which has no number)
    std::string statusText;  // shown in the status bar while the item is highlighted
    StandardAction action = StandardAction::None;
    std::string shortcut = {};  // the item's key, e.g. "Ctrl+R"; empty for none
    bool disabled = false;      // at open; the program enables it with property::Disabled
};

enum class WindowKind {
    Frame,   // the application frame: menu bar, status bar, and the area of child windows
    Dialog,  // a window of its own, centred over the frame
    Child,   // a window inside the frame's area
};

struct WindowDef {
    WindowKind kind = WindowKind::Dialog;
    std::string title;
    int width = 0, height = 0;  // dialog units
    std::string fontName = "MS Sans Serif";
    int fontSize = 8;
    bool resizable = false;
    std::string icon;                     // resource name of the window's icon
    std::vector<ControlDef> controls;     // numbered from 1
    std::vector<MenuItemDef> menu;        // numbered from -1, separators skipped
    std::vector<std::string> menuStatus;  // menu titles' status texts: "title\tstatus"
    std::vector<int> statusSections;      // widths in dialog units; -1 takes what is left
    bool windowList = false;              // the service appends open windows to "&Window"
    // Keys the window answers while the focus is inside it, e.g. "Ctrl+F" or "F3": each is
    // reported as event::Key with the key's 1-based place in this list as the event's key code.
    std::vector<std::string> keys;
    // Shown in the frame's status bar when the program is asked to end while this window's
    // procedure is still handling an event on the frame's thread (the program ends once it has
    // finished); empty for none.
    std::string busyClosingText;
};

// The place (1-based) of `key` among the window's own keys, as its key events report it; 0
// when the window has no such key.
inline int keyPlace(const WindowDef& def, std::string_view key) {
    const auto found = std::find(def.keys.begin(), def.keys.end(), key);
    return found == def.keys.end() ? 0 : static_cast<int>(found - def.keys.begin()) + 1;
}

}  // namespace velloran
