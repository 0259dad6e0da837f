// The Read-templates window: takes the directory to scan, typed or chosen in a directory
// dialog, and runs the scan when "Process" is pressed, showing its progress.
#pragma once

namespace velloran {

// Runs the window on the calling thread; returns when it has closed.
void ReadTemplatesWindow();

}  // namespace velloran
