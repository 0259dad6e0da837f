// The templates-and-prompts browse window, started by the frame on a thread of its own.
#pragma once

namespace velloran {

void BrowseWindow();

}  // namespace velloran
