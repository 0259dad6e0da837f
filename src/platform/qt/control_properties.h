// What a procedure reads and sets on an open window's controls, as the Qt widgets hold it: the
// text, the value, the numbered properties (hidden, selected, scroll bar, disabled, colour,
// sizes...) and the place in dialog units. Control 0 is the window itself. Numbers the window
// has no widget for are ignored and read as nothing. GUI thread only.
#pragma once

#include <QString>

#include <cstdint>
#include <string>

#include "platform/qt/window_record.h"

namespace velloran::qt {

void setControlText(WindowRecord& w, ControlNumber control, const QString& text);
void setControlValue(WindowRecord& w, ControlNumber control, std::int64_t value);
std::string controlText(const WindowRecord& w, ControlNumber control);

void setControlProperty(WindowRecord& w, ControlNumber control, int property, std::int64_t value);
std::int64_t controlProperty(const WindowRecord& w, ControlNumber control, int property);

// Where a control lies in its window, or for control 0 where the window lies and the size
// of what it shows.
Rect controlPosition(const WindowRecord& w, ControlNumber control);

}  // namespace velloran::qt
