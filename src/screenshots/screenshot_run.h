// The screenshot run: once the frame is up, opens each window in turn as a user would, saves a
// picture of it into a directory, and ends the program. Through the service's lookup
// interface only; part of velloran-screenshots, never of the program that is installed.
#pragma once

#include <QString>

namespace velloran::qt {
class QtWindowService;
}

namespace velloran {

// Starts the run on the GUI thread's event loop once the frame is up.
void scheduleScreenshots(qt::QtWindowService& service, const QString& directory);

}  // namespace velloran
