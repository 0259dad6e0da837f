// The Read-templates window: takes the directory to scan, typed or chosen in a directory
// dialog, and runs the scan when "Process" is pressed, showing its progress. The directory it
// processed last can be read again without the window.
#pragma once

namespace velloran {

// What the frame's status bar says when the program is asked to end during an import: it ends
// once the import has finished, whole.
inline constexpr const char* ImportClosingText =
    "The program will end when the import has finished.";

// Runs the window on the calling thread; returns when it has closed.
void ReadTemplatesWindow();

// Whether the window has processed a directory in this run of the program.
bool templatesProcessed();

// Runs the scan again over the directory the window processed last, without opening the window;
// a run that cannot be stored warns as the window does. Does nothing while none was processed.
void ReadTemplatesAgain();

}  // namespace velloran
