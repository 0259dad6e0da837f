/*
 * Turns a list-format text into columns in one left-to-right pass, and turns a field value into
 * the text a column shows. The parsing helpers share the position `at`, moving it past what they
 * accept, and a failure in any of them makes the whole format nullopt. The picture stored with a
 * column is the form formatPicture reads.
 */
#include "platform/windows/list_format.h"

#include <algorithm>
#include <cctype>

#include "platform/text/text.h"

namespace velloran {

namespace {

// Reads digits from `at` and fails if there are none. The limit is tested after each digit, so
// `value` cannot overflow: 100000 passes, 100001 is refused.
bool readNumber(std::string_view text, std::size_t& at, int& out) {
    const std::size_t start = at;
    long long value = 0;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) != 0) {
        value = value * 10 + (text[at] - '0');
        if (value > 100000) return false;
        ++at;
    }
    out = static_cast<int>(value);
    return at > start;
}

bool isAlignment(char c) { return c == 'L' || c == 'R' || c == 'C' || c == 'D'; }

// An alignment letter and an optional "(indent)".
bool readAlignment(std::string_view text, std::size_t& at, char& align, int& indent) {
    if (at >= text.size() || !isAlignment(text[at])) return false;
    align = text[at++];
    if (at < text.size() && text[at] == '(') {
        ++at;
        bool negative = at < text.size() && text[at] == '-';
        if (negative) ++at;
        // The sign was consumed above because readNumber takes digits only; "(-3)" gives 3 here
        // and -3 below.
        if (!readNumber(text, at, indent) || at >= text.size() || text[at] != ')') return false;
        if (negative) indent = -indent;
        ++at;
    }
    return true;
}

}  // namespace

std::optional<std::vector<ListColumn>> parseListFormat(std::string_view format) {
    std::vector<ListColumn> columns;
    std::size_t at = 0;
    while (at < format.size()) {
        ListColumn column;
        if (!readNumber(format, at, column.width)) return std::nullopt;
        if (!readAlignment(format, at, column.align, column.indent)) return std::nullopt;
        // Modifiers until the next column's width begins.
        while (at < format.size() && std::isdigit(static_cast<unsigned char>(format[at])) == 0) {
            // A digit starts the next column, but digits inside a heading or picture don't, since
            // those branches jump past their closing mark.
            const char c = format[at];
            if (c == '|') {
                column.rule = true;
                ++at;
            } else if (c == 'M') {
                column.resizable = true;
                ++at;
            } else if (c == '~') {
                const auto end = format.find('~', at + 1);
                if (end == std::string_view::npos) return std::nullopt;
                column.heading = std::string(format.substr(at + 1, end - at - 1));
                at = end + 1;
                // A letter right after the heading belongs to the heading: "28R(1)|M~Line
                // Nr~L@n_7@" aligns the column 'R' and its heading 'L'.
                if (at < format.size() && isAlignment(format[at]) &&
                    !readAlignment(format, at, column.headingAlign, column.headingIndent)) {
                    return std::nullopt;
                }
            } else if (c == '@') {
                const auto end = format.find('@', at + 1);
                if (end == std::string_view::npos) return std::nullopt;
                // Keeps the opening '@' and drops the closing one, because formatPicture returns
                // the text unchanged unless the picture starts with '@'.
                column.picture = std::string(format.substr(at, end - at));
                at = end + 1;
            } else {
                return std::nullopt;
            }
        }
        columns.push_back(std::move(column));
    }
    if (columns.empty()) return std::nullopt;
    return columns;
}

std::string formatPicture(std::string_view picture, const FieldValue& value) {
    std::string text;
    if (const auto* n = std::get_if<std::int64_t>(&value)) text = std::to_string(*n);
    else text = std::get<std::string>(value);
    if (picture.size() < 2 || picture[0] != '@') return text;
    const char kind = static_cast<char>(std::tolower(static_cast<unsigned char>(picture[1])));
    // Widths are held to the most a list format's numbers allow; no value is longer.
    int width = 0;
    // Characters other than digits are skipped, so "@n_7" and "@n7" both give 7.
    for (char c : picture.substr(2)) {
        if (c >= '0' && c <= '9') width = std::min(width * 10 + (c - '0'), 100000);
    }
    if (kind == 's') return std::string(cutToCharacters(text, width));
    // A minus sign counts towards the width: under "@n_3", -123 becomes "###". Without a width the
    // number is shown whole.
    if (kind == 'n' && width > 0 && static_cast<int>(text.size()) > width) {
        return std::string(static_cast<std::size_t>(width), '#');
    }
    return text;
}

}  // namespace velloran
