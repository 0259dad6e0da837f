// Texts made of one piece repeated, for lines and fields of a chosen length.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velloran::test {

inline std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out.append(piece);
    return out;
}

}  // namespace velloran::test
