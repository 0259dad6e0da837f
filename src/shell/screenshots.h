// The screenshot run: with VELLORAN_SCREENSHOTS=DIR set, the program opens each window in turn,
// saves a picture of it into DIR, and ends. Used by scripts/screenshots for the README.
#pragma once

#include <QString>

namespace velloran::qt {
class QtWindowService;
}

namespace velloran {

// Starts the run on the GUI thread's event loop once the frame is up.
void scheduleScreenshots(qt::QtWindowService& service, const QString& directory);

}  // namespace velloran
