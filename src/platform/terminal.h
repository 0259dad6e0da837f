// What the command line asks about the terminal its messages go to (standard error).
#pragma once

namespace velloran {

// Whether standard error is a terminal.
bool errorsOnTerminal();

// The width in columns of the terminal standard error is, or 0 when the system does not say.
int errorTerminalColumns();

}  // namespace velloran
