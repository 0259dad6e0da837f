// Opening a template in the user's editor at a line: what the template viewer and the browse
// window do on Ctrl+E and on their "Open in Editor" context-menu item.
#pragma once

#include <cstdint>
#include <string_view>

namespace velloran {

inline constexpr const char* OpenInEditorKey = "Ctrl+E";
inline constexpr const char* OpenInEditorItem = "Open in Editor";
inline constexpr const char* EditorNotStarted = "Editor Not Started";

// Starts the user's editor on `fileName` (a template's path as the catalogue stores it; a
// relative one is taken from the current directory) at line `lineNumber`, with the editor
// command of the preferences or, when none is set, the default (platform/editor_command.h),
// and returns without waiting for it. A blank file name starts nothing. When the command is
// refused or its program cannot be started, a message box "Editor Not Started" names the
// command and the reason, and nothing else happens.
void OpenInEditor(std::string_view fileName, std::int32_t lineNumber);

}  // namespace velloran
