#include "platform/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace velloran {

bool errorsOnTerminal() { return ::isatty(STDERR_FILENO) == 1; }

int errorTerminalColumns() {
    struct winsize ws {};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) != 0) return 0;
    return ws.ws_col;
}

}  // namespace velloran
