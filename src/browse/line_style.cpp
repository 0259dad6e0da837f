/*
 * Tests run from the most specific to the most general and the first match wins, so a comment that
 * mentions "#PROMPT(" stays Muted.
 */
#include "browse/line_style.h"

namespace velloran {

RowStyle templateLineStyle(std::string_view text) {
    const std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) return RowStyle::Plain;
    const std::string_view statement = text.substr(start);
    if (statement.starts_with("#!")) return RowStyle::Muted;
    if (text.find("#PROMPT(") != std::string_view::npos) return RowStyle::Strong;
    if (text.find("#TEMPLATE(") != std::string_view::npos) return RowStyle::Keyword;
    // The size test guards statement[1] when "#" stands alone; "#" and "#1" both end as Plain.
    const bool letter = statement.size() > 1 && ((statement[1] >= 'A' && statement[1] <= 'Z') ||
                                                 (statement[1] >= 'a' && statement[1] <= 'z'));
    if (statement.front() == '#' && letter) return RowStyle::Keyword;
    return RowStyle::Plain;
}

}  // namespace velloran
