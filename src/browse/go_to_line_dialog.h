// The template viewer's "Go to Line" dialog: asks for the number of the line to select.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velloran {

// The line number a text gives when it is a whole number from 1 to `lines`: digits only,
// blanks around them allowed; nullopt for anything else.
std::optional<std::int32_t> lineNumberIn(std::string_view text, std::int32_t lines);

// Runs the dialog on the calling thread for a file of `lines` lines, its entry showing
// `current` (selected, so typing replaces it). OK (or Enter) with a number that is not a line
// of the file shows why and leaves the entry with the focus; with one that is, the dialog
// closes. Returns the line, or 0 when the user cancelled.
std::int32_t GoToLineDialog(std::int32_t lines, std::int32_t current);

}  // namespace velloran
