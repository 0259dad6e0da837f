// Opening and closing the catalogue for a window: the two data files are opened through the open
// check by the first window that needs them and closed by the last, counted per file.
#pragma once

#include <cstdint>
#include <optional>

namespace velloran {

// Opens PROMPTS, then TEMPLATE, for the calling window: each file is opened through the open
// check when its use count is 0, its count is raised, and its fields are bound by name for the
// calling thread's filter expressions. Sets the window's files-opened mark to 1. `mode` is the
// open mode for a file that is opened now (0x22 when not given).
void openCatalogue(std::int32_t& filesOpened, std::optional<std::uint8_t> mode = std::nullopt);
// Undoes openCatalogue when the mark is set: each count is lowered and its file closed at 0.
void closeCatalogue(std::int32_t& filesOpened);

// The use counts, for tests and diagnostics.
std::int32_t promptsUseCount();
std::int32_t templateUseCount();

}  // namespace velloran
