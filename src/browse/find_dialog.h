// The template viewer's "Find" dialog: asks for the text to look for in the viewer's lines and
// hands it over each time the user presses Find Next.
#pragma once

#include <functional>
#include <string_view>

namespace velloran {

// Runs the dialog on the calling thread, its entry showing `lastText` (selected, so typing
// replaces it). Find Next (or Enter) hands the entry's text to `findNext`, which looks for it
// and answers whether it found it: then the dialog closes; otherwise it stays open for another
// text, which the entry's focus makes ready for typing. An empty entry finds nothing: a beep.
// Returns when the dialog has closed.
void FindDialog(std::string_view lastText, const std::function<bool(std::string_view)>& findNext);

}  // namespace velloran
