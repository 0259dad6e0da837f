// The frame's size, position and maximised state, kept in the user's settings (QSettings of
// the application's organisation and name) from one run of the program to the next.
#pragma once

class QWidget;

namespace velloran::qt {

// Gives the frame, before it is shown, the place it had when it last closed; leaves it as it
// is when there is none (the first run) or when what was kept cannot be read.
void restoreFramePlace(QWidget& frame);

// Keeps the frame's place for the next run.
void keepFramePlace(const QWidget& frame);

}  // namespace velloran::qt
