// Fuzzes list formats and pictures. The input is parsed as a list format; a format that parses
// must give sane columns and parse to the same columns again when written back, and every
// column's picture formats a few values. The input is also used as a picture by itself.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "harness.h"
#include "platform/text/text.h"
#include "platform/windows/list_format.h"

namespace {

using namespace velloran;
using fuzz::check;

// The values reach the edges a picture can meet: both ends of the 64-bit range, empty text,
// characters of two to four bytes, bytes that are not UTF-8, and a text of 300 characters.
const std::vector<FieldValue>& sampleValues() {
    static const std::vector<FieldValue> values{
        std::int64_t{0},
        std::int64_t{7},
        std::int64_t{-1},
        std::int64_t{1234567},
        std::int64_t{123456789012},
        std::numeric_limits<std::int64_t>::min(),
        std::numeric_limits<std::int64_t>::max(),
        std::string(),
        std::string("Template File"),
        std::string("C:\\Templates\\ABC\\Report.tpl"),
        std::string("Gr\xC3\xB6\xC3\x9F"
                    "e \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80"),
        std::string("\xFF\xFE invalid \xC3"),
        std::string(300, 'x'),
    };
    return values;
}

// What a picture asks for: its kind letter and the number its digits make, or Huge for a number
// beyond any field's width.
constexpr std::int64_t Huge = 1'000'000'000;

// Works out the expected output from the picture's text alone and compares it with formatPicture.
// A kind letter other than s or n, in either case, must leave the value unchanged.
void checkPicture(std::string_view picture, const FieldValue& value) {
    const auto out = formatPicture(picture, value);
    const std::string text = std::holds_alternative<std::int64_t>(value)
                                 ? std::to_string(std::get<std::int64_t>(value))
                                 : std::get<std::string>(value);
    if (picture.size() < 2 || picture[0] != '@') {
        check(out == text, "no picture shows the value as it stands");
        return;
    }
    // Digits are gathered from anywhere after the kind letter, so "@n-12.2" gives 122. Capping at
    // every step keeps the product far inside 64 bits, however many digits the input has.
    std::int64_t width = 0;
    for (const char c : picture.substr(2)) {
        if (c >= '0' && c <= '9') width = std::min(width * 10 + (c - '0'), Huge);
    }
    const char kind = picture[1];
    if (kind == 's' || kind == 'S') {
        // Widths count characters, not bytes: "@s5" turns "Template File" into "Templ". Without
        // digits the width is 0 and the output must be empty.
        check(std::string_view(text).starts_with(out), "a text picture keeps the text's start");
        check(characterCount(out) == std::min(width, characterCount(text)),
              "a text picture cuts to its width");
    } else if ((kind == 'n' || kind == 'N') && width > 0 &&
               text.size() > static_cast<std::size_t>(width)) {
        // The sign takes a place too, so "@n1" shows -1 as "#", and "@n3" shows 1234567 as "###".
        // The width is below the text's size here, so a huge width never builds a huge string.
        check(out == std::string(static_cast<std::size_t>(width), '#'),
              "a number too long for its picture shows as #");
    } else {
        check(out == text, "a value that fits its picture shows as it stands");
    }
}

bool isAlignment(char c) { return c == 'L' || c == 'R' || c == 'C' || c == 'D'; }

// A column written back in the form the parser reads.
std::string formatOf(const ListColumn& column) {
    // The parts go out in a fixed order, for example "80L(2)|M~Name~C@s20@". Zero indents and
    // unset flags are left out, so the parser has to give the same defaults for them.
    std::string out = std::to_string(column.width) + column.align;
    if (column.indent != 0) out += "(" + std::to_string(column.indent) + ")";
    if (column.rule) out += '|';
    if (column.resizable) out += 'M';
    // An alignment with an empty heading still writes "~~", since the heading's alignment follows
    // the closing tilde.
    if (!column.heading.empty() || column.headingAlign != 0) {
        out += "~" + column.heading + "~";
        if (column.headingAlign != 0) {
            out += column.headingAlign;
            if (column.headingIndent != 0) out += "(" + std::to_string(column.headingIndent) + ")";
        }
    }
    // The stored picture keeps its leading @ but not the closing one, which is put back here.
    if (!column.picture.empty()) out += column.picture + "@";
    return out;
}

// Compares the same parts that formatOf writes. A part added to one must be added to the other, or
// its loss goes unnoticed or a good format fails.
bool sameColumn(const ListColumn& a, const ListColumn& b) {
    return a.width == b.width && a.align == b.align && a.indent == b.indent && a.rule == b.rule &&
           a.resizable == b.resizable && a.heading == b.heading &&
           a.headingAlign == b.headingAlign && a.headingIndent == b.headingIndent &&
           a.picture == b.picture;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // Done before parsing, so input that is no list format still exercises the pictures.
    for (const auto& value : sampleValues()) checkPicture(input, value);

    const auto columns = parseListFormat(input);
    // Refusing the input is a valid outcome; the checks below apply only to formats that parse.
    if (!columns) return 0;
    check(!columns->empty(), "a format has a column");
    std::string written;
    for (const auto& column : *columns) {
        check(column.width >= 0 && column.width <= 100000, "a width is a sane number");
        check(isAlignment(column.align), "a column has an alignment");
        check(column.indent >= -100000 && column.indent <= 100000, "an indent is a sane number");
        check(column.headingAlign == 0 || isAlignment(column.headingAlign),
              "a heading's alignment is an alignment");
        // A tilde inside a heading would end it early when written back, and the second parse
        // would then see other columns.
        check(column.heading.find('~') == std::string::npos, "a heading holds no ~");
        check(column.picture.empty() ||
                  (column.picture[0] == '@' && column.picture.find('@', 1) == std::string::npos),
              "a picture is @ and what follows up to the next @");
        for (const auto& value : sampleValues()) checkPicture(column.picture, value);
        // Columns are joined without a separator: the next one begins at its width's digits, as in
        // "80L40R".
        written += formatOf(column);
    }
    const auto again = parseListFormat(written);
    // The sizes must match before the loop below indexes both lists by the same position.
    check(again.has_value() && again->size() == columns->size(), "a written format parses again");
    for (std::size_t i = 0; i < columns->size(); ++i) {
        check(sameColumn((*again)[i], (*columns)[i]), "a written format gives the same columns");
    }
    return 0;
}
