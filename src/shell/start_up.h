// What the desktop program does before it opens a window: answers -h/--help, --help-all and
// -v/--version without a display, refuses any other argument that is not Qt's own, and ends
// with one line that says what to do when there is no display to show the windows on.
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

// The application, on a display, with the exit status 0; or none, with the status the
// program ends with: 1 when there is no display to show the windows on, 2 when an argument
// is neither Qt's nor the program's. The one line that says so has then gone to standard
// error.
struct OpenedApplication {
    std::unique_ptr<QApplication> application;
    int status = 0;
};
OpenedApplication openApplication(int& argc, char** argv);

}  // namespace velloran
