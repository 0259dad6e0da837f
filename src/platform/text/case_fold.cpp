#include "platform/text/case_fold.h"

#include "platform/text/encoding.h"

namespace velloran {

namespace {

// A range of letters where each capital is followed by its small letter.
struct Alternating {
    char32_t first, last;
};

// Capitals at even code points, each followed by its small letter.
constexpr Alternating EvenCapitals[] = {
    {0x0100, 0x012F}, {0x0132, 0x0137}, {0x014A, 0x0177}, {0x0182, 0x0185}, {0x01A0, 0x01A5},
    {0x01DE, 0x01EF}, {0x01F8, 0x021F}, {0x0222, 0x0233}, {0x0246, 0x024F}, {0x0370, 0x0373},
    {0x03D8, 0x03EF}, {0x0460, 0x0481}, {0x048A, 0x04BF}, {0x04D0, 0x052F}, {0x1E00, 0x1E95},
    {0x1EA0, 0x1EFF}, {0x2C80, 0x2CE3}, {0xA640, 0xA66D}, {0xA680, 0xA69B}, {0xA722, 0xA72F},
    {0xA732, 0xA76F}, {0xA77E, 0xA787}, {0xA790, 0xA793}, {0xA796, 0xA7A9},
};
// Capitals at odd code points, each followed by its small letter.
constexpr Alternating OddCapitals[] = {
    {0x0139, 0x0148},
    {0x0179, 0x017E},
    {0x01CD, 0x01DC},
    {0x04C1, 0x04CE},
};

// A range of capitals whose small letters lie `offset` code points further on.
struct Shifted {
    char32_t first, last;
    char32_t offset;
};

constexpr Shifted Blocks[] = {
    {0x00C0, 0x00D6, 0x20},                            // Latin-1, before the multiplication sign
    {0x00D8, 0x00DE, 0x20},   {0x0388, 0x038A, 0x25},  // Greek with tonos
    {0x038E, 0x038F, 0x3F},   {0x0391, 0x03A1, 0x20},  // Greek
    {0x03A3, 0x03AB, 0x20},   {0x0400, 0x040F, 0x50},  // Cyrillic
    {0x0410, 0x042F, 0x20},   {0x0531, 0x0556, 0x30},  // Armenian
    {0x10A0, 0x10C5, 0x1C60},                          // Georgian
    {0x1F08, 0x1F0F, -0x08u},                          // Greek extended: small letters come first
    {0x1F18, 0x1F1D, -0x08u}, {0x1F28, 0x1F2F, -0x08u}, {0x1F38, 0x1F3F, -0x08u},
    {0x1F48, 0x1F4D, -0x08u}, {0x1F68, 0x1F6F, -0x08u}, {0x2160, 0x216F, 0x10},  // Roman numerals
    {0x24B6, 0x24CF, 0x1A},                                                      // circled letters
    {0x2C00, 0x2C2F, 0x30},                                                      // Glagolitic
    {0xFF21, 0xFF3A, 0x20},                                                      // full-width Latin
};

// Single folds that follow no pattern.
struct Single {
    char32_t from, to;
};

constexpr Single Singles[] = {
    {0x00B5, 0x03BC},                    // micro sign
    {0x0178, 0x00FF}, {0x017F, 0x0073},  // long s
    {0x01C4, 0x01C6}, {0x01C5, 0x01C6}, {0x01C7, 0x01C9}, {0x01C8, 0x01C9}, {0x01CA, 0x01CC},
    {0x01CB, 0x01CC}, {0x01F1, 0x01F3}, {0x01F2, 0x01F3}, {0x0386, 0x03AC}, {0x038C, 0x03CC},
    {0x03C2, 0x03C3},  // final sigma
    {0x03D0, 0x03B2}, {0x03D1, 0x03B8}, {0x03D5, 0x03C6}, {0x03D6, 0x03C0}, {0x03F0, 0x03BA},
    {0x03F1, 0x03C1}, {0x03CF, 0x03D7}, {0x03F4, 0x03B8}, {0x03F5, 0x03B5}, {0x03F7, 0x03F8},
    {0x03F9, 0x03F2}, {0x03FA, 0x03FB}, {0x04C0, 0x04CF}, {0x1E9E, 0x00DF},  // capital sharp s
    {0x2126, 0x03C9},                                                        // ohm sign
    {0x212A, 0x006B},                                                        // Kelvin sign
    {0x212B, 0x00E5},                                                        // angstrom sign
};

}  // namespace

char32_t foldCase(char32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 0x20 : c;
    for (const Shifted& b : Blocks) {
        if (c >= b.first && c <= b.last) return c + b.offset;
    }
    for (const Alternating& r : EvenCapitals) {
        if (c >= r.first && c <= r.last) return c | 1;
    }
    for (const Alternating& r : OddCapitals) {
        if (c >= r.first && c <= r.last) return (c & 1) != 0 ? c + 1 : c;
    }
    for (const Single& s : Singles) {
        if (s.from == c) return s.to;
    }
    return c;
}

std::string foldCase(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = utf8SequenceLength(text, i);
        if (n == 0) {
            out.push_back(text[i++]);
            continue;
        }
        appendUtf8(out, foldCase(codePointAt(text, i, n)));
        i += n;
    }
    return out;
}

}  // namespace velloran
