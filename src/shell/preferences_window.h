// The Preferences dialog: the command line that opens a template in the user's editor, kept in
// the user's settings from one run of the program to the next.
#pragma once

namespace velloran {

inline constexpr const char* PreferencesTitle = "Preferences";

// Runs the dialog on the calling thread; returns when the user has closed it. "OK" keeps what
// the entry shows (empty: the default editor), "Cancel" and the close box keep what was kept.
void PreferencesWindow();

}  // namespace velloran
