// The Find Prompts window, started by the frame on a thread of its own: every prompt whose
// symbol, prompt text or type contains what the user types, a page at a time, and the template
// viewer at a hit's line.
#pragma once

namespace velloran {

void FindPromptsWindow();

}  // namespace velloran
