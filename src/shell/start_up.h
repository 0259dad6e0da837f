// What the desktop program does before it opens a window: answers -h/--help, --help-all and
// -v/--version without a display, and ends with one line that says what to do when there is
// no display to show the windows on.
#pragma once

#include <memory>
#include <optional>

class QApplication;

namespace velloran {

// The program's names and version, as the command line and the settings know them.
void nameProgram();

// Answers the options that need no window, writing to standard output: the exit status when
// one of them was given, nothing otherwise. Qt's own options of the window system are left
// for the application.
std::optional<int> answerCommandLine(int& argc, char** argv);

// The application, on a display; or none, when there is no display to show the windows on:
// the one line that says so has then gone to standard error.
std::unique_ptr<QApplication> openApplication(int& argc, char** argv);

}  // namespace velloran
