/*
 * Moves values between the live record buffer and the variant form used for stored rows, and
 * matches field names through one case-blind comparison.
 */
#include "platform/storage/record.h"

#include <algorithm>
#include <limits>

namespace velloran {

std::string_view FieldDef::column() const {
    // The last colon decides: "TEM:TEMPLATEID" gives "TEMPLATEID". The result is a view into the
    // name's own characters.
    const auto colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

int TableDef::fieldIndex(std::string_view fieldName) const {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // The prefix takes part in the match, so "TEMPLATEID" alone does not find
        // "TEM:TEMPLATEID".
        if (sameName(fields[i].name, fieldName)) return static_cast<int>(i);
    }
    return -1;
}

FieldValue fieldValue(const BoundField& field) {
    if (field.number != nullptr) return std::int64_t{*field.number};
    return std::string(field.text->value());
}

void assignField(const BoundField& field, const FieldValue& value) {
    if (field.number != nullptr) {
        std::int64_t n = 0;
        // A text value leaves n at 0, so a number field is zeroed, not parsed from the text.
        if (const auto* i = std::get_if<std::int64_t>(&value)) n = *i;
        constexpr auto lo = std::numeric_limits<std::int32_t>::min();
        constexpr auto hi = std::numeric_limits<std::int32_t>::max();
        *field.number = static_cast<std::int32_t>(std::clamp<std::int64_t>(n, lo, hi));
    } else if (const auto* s = std::get_if<std::string>(&value)) {
        *field.text = *s;
    } else {
        *field.text = std::to_string(std::get<std::int64_t>(value));
    }
}

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto x = a[i], y = b[i];
        // Subtracting 32 turns 'q' (113) into 'Q' (81); bytes outside a to z must match exactly.
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

}  // namespace velloran
