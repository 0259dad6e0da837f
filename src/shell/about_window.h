// The About window: the program's name, its authors, what it does, and a web link that opens
// the authors' web address in the user's web browser.
#pragma once

namespace velloran {

void AboutWindow();

}  // namespace velloran
