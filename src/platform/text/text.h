// Fixed-width text fields and the 1-based text operations the catalogue code is written in.
// Values are UTF-8; widths count characters; trailing blanks are never part of a value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velloran {

// A text field of a fixed width, blank-padded on the right. Assigning a longer text cuts it at
// the width (on a character boundary); leading blanks are kept, trailing blanks dropped.
class TextField {
public:
    explicit TextField(int width) : width_(width) {}

    TextField& operator=(std::string_view text);
    void clear() { value_.clear(); }

    int width() const { return width_; }
    std::string_view value() const { return value_; }  // without trailing blanks
    bool blank() const { return value_.empty(); }
    // The field as the screen shows it: the value padded with blanks to the full width.
    std::string padded() const;

    friend bool operator==(const TextField& a, std::string_view b) { return a.value_ == b; }

private:
    int width_;          // in characters
    std::string value_;  // UTF-8, cut to width_ characters, trailing blanks removed
};

// The text without its trailing blanks (only U+0020 counts as a blank).
std::string_view trimTrailing(std::string_view text);

// The first `count` characters of a UTF-8 text (all of it when shorter). Cuts only on character
// boundaries; bytes that are not valid UTF-8 count one character each.
std::string_view cutToCharacters(std::string_view text, std::int64_t count);

// Number of characters in a UTF-8 text, counted as cutToCharacters counts them.
std::int64_t characterCount(std::string_view text);

// 1-based search: the position of the first occurrence of `needle` in `text` that starts at or
// after position `from`, or 0 when there is none. Exact, letter case included. A start below 1
// searches from 1. Positions count bytes; the needles the system searches for are ASCII, and an
// ASCII byte never occurs inside a multi-byte UTF-8 sequence, so byte positions of the delimiters
// bracket whole characters.
std::int32_t search(std::string_view text, std::string_view needle, std::int32_t from);

// 1-based copy of `count` bytes starting at `from`, clipped to the text; a count of 0 or less
// gives the empty text. The result is meant to be assigned to a field, which cuts it to width.
std::string_view copy(std::string_view text, std::int32_t from, std::int32_t count);

// The text with its ASCII letters converted to upper case.
std::string upper(std::string_view text);

}  // namespace velloran
