// The main frame: the menu bar, the status bar and the area of the child windows; its own
// commands start the Read-templates window, browse windows, Find Prompts windows, the Preferences
// dialog and the About window, and read the last directory the Read-templates window processed
// again.
#pragma once

#include "platform/windows/window_def.h"

namespace velloran {

// Command numbers of the frame's menu, in menu order.
namespace command {
inline constexpr ControlNumber ReadTemplates = -1;
inline constexpr ControlNumber ReadAgain = -2;
inline constexpr ControlNumber PrintSetup = -3;
inline constexpr ControlNumber Exit = -4;
inline constexpr ControlNumber Cut = -5;
inline constexpr ControlNumber Copy = -6;
inline constexpr ControlNumber Paste = -7;
inline constexpr ControlNumber Preferences = -8;
inline constexpr ControlNumber TemplatesAndPrompts = -9;
inline constexpr ControlNumber FindPrompts = -10;
inline constexpr ControlNumber Tile = -11;
inline constexpr ControlNumber Cascade = -12;
inline constexpr ControlNumber ArrangeIcons = -13;
inline constexpr ControlNumber HelpContents = -14;
inline constexpr ControlNumber HelpSearch = -15;
inline constexpr ControlNumber HelpOnHelp = -16;
inline constexpr ControlNumber About = -17;
}  // namespace command

inline constexpr const char* FrameTitle = "Velloran program";
// Browse windows are started with this stack, raised by the window service to a safe floor.
inline constexpr std::size_t BrowseStackBytes = 25000;

WindowDef frameDefinition();
void FrameWindow();

}  // namespace velloran
