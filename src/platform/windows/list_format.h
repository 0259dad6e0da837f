// List formats: the text that lays out a list's columns ("28R(1)|M~Line Nr~L@n_7@…"), and the
// pictures that turn a field's value into the text a column shows.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/field_value.h"

namespace velloran {

struct ListColumn {
    int width = 0;           // dialog units
    char align = 'L';        // 'L' left, 'R' right, 'C' centred, 'D' decimal
    int indent = 0;          // dialog units, from the aligned edge
    bool rule = false;       // '|': a vertical rule after the column
    bool resizable = false;  // 'M': the user may resize the column
    std::string heading;     // between '~' marks; empty for none
    char headingAlign = 0;   // the heading's alignment; 0: the column's
    int headingIndent = 0;
    std::string picture;  // "@s255", "@n_7"; empty: the value as it stands
};

// Parses a list format: for each column a width, an alignment letter with an optional indent
// in parentheses, then in any order '|', 'M', a heading "~text~" with its own optional
// alignment and indent, and a picture "@…@". Returns nullopt for a text of another form.
std::optional<std::vector<ListColumn>> parseListFormat(std::string_view format);

// The text of a value under a picture: "@sN" cuts a text to N characters; "@nN" and "@n_N"
// show a whole number in at most N characters (a longer one as N '#'); no picture shows the
// value as it stands.
std::string formatPicture(std::string_view picture, const FieldValue& value);

}  // namespace velloran
