// A text that stays in a frame's status bar: once it is shown, the status texts of menu items
// and controls no longer replace it, so the frame keeps saying it until the frame is gone.
#pragma once

#include <QString>

class QMainWindow;

namespace velloran::qt {

void holdStatusText(QMainWindow& frame, const QString& text);

}  // namespace velloran::qt
