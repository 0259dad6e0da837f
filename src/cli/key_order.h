// The order of the catalogue's keys over texts, for the commands that compare or group
// records read from two catalogues or in one key's order.
#pragma once

#include <string_view>

namespace velloran::cli {

// Byte by byte with ASCII letter case ignored, a text before every longer text it begins:
// negative, 0 or positive as `a` comes before, with or after `b`.
int compareNoCase(std::string_view a, std::string_view b);

}  // namespace velloran::cli
