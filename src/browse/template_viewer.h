// The template viewer: shows the source of one template file with line numbers in a list of a
// fixed-pitch font, opened with a chosen line selected. The file is read once, when it opens.
#pragma once

#include <cstdint>
#include <string_view>

namespace velloran {

// Runs the viewer of `fileName` (a template file's path as the catalogue stores it, up to 255
// characters) with line `lineNumber` selected, on the calling thread; returns when the user has
// closed it.
void ViewTemplate(std::string_view fileName, std::int32_t lineNumber);

}  // namespace velloran
