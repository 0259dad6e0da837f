// The value of one field as storage reads and writes it and as the windows show it: a number or
// a text. The vocabulary both share, so that neither includes the other.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace velloran {

// A value read from or written to a field.
using FieldValue = std::variant<std::int64_t, std::string>;

}  // namespace velloran
