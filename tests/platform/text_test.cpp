/*
 * Pins the rules for UTF-8 text in fixed-width fields and in the free string helpers. Widths and
 * character counts go by characters, and a byte outside a well-formed sequence counts as one
 * character of its own. Positions for search and copy start at 1. The larger tests are tables
 * whose loop traces the case name, so a failure tells which row broke.
 */
#include "platform/text/text.h"

#include <gtest/gtest.h>

#include <string>

namespace velloran {
namespace {

// The cut comes before the trim: "ab  cd" at width 4 first becomes "ab  " and then "ab". Trimming
// first would leave the two blanks that the cut exposes.
TEST(TextField, AssignCutsAtWidthOnCharacterBoundaryAndDropsTrailingBlanks) {
    struct Case {
        const char* name;
        int width;
        std::string_view text;
        std::string_view value;
    } const cases[] = {
        {"fits", 5, "abc", "abc"},
        {"cut", 3, "abcdef", "abc"},
        {"trailing blanks dropped", 10, "ab   ", "ab"},
        {"leading blanks kept", 10, "  ab", "  ab"},
        {"blanks left at the cut are dropped", 4, "ab  cd", "ab"},
        {"only blanks", 4, "    ", ""},
        {"tab is not a blank", 4, "a\t", "a\t"},
        {"cut counts characters", 3, "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
         "\xC3\xA9\xC3\xA9\xC3\xA9"},
        {"never inside a character", 2,
         "a\xE2\x82\xAC"
         "b",
         "a\xE2\x82\xAC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TextField field(c.width);
        field = c.text;
        EXPECT_EQ(field.value(), c.value);
        EXPECT_EQ(field.blank(), c.value.empty());
    }
}

TEST(TextField, PaddedFillsToWidthInCharacters) {
    TextField field(4);
    // The literal is split because a hex escape takes in all hex digits that follow, the "a"
    // included. The value is two characters in three bytes, so width 4 needs two blanks; counting
    // bytes would add only one.
    field = "\xC3\xA9"
            "a";
    EXPECT_EQ(field.padded(), "\xC3\xA9"
                              "a  ");
    field.clear();
    EXPECT_EQ(field.padded(), "    ");
    EXPECT_TRUE(field.blank());
}

TEST(TextField, AssignFromItsOwnValue) {
    TextField field(10);
    field = "abcdef";
    // The source comes from the field being overwritten, so the assignment must give the right
    // characters even if the two overlap.
    field = field.value().substr(2);
    EXPECT_EQ(field.value(), "cdef");
}

TEST(Text, TrimTrailingRemovesOnlySpaces) {
    EXPECT_EQ(trimTrailing("ab  "), "ab");
    EXPECT_EQ(trimTrailing("  ab"), "  ab");
    EXPECT_EQ(trimTrailing("ab\t "), "ab\t");
    EXPECT_EQ(trimTrailing("   "), "");
    EXPECT_EQ(trimTrailing(""), "");
}

// A count of zero or less cuts to nothing; one beyond the end returns the whole text. Malformed
// input falls back to single bytes: "a\xE2\x82" lacks its last byte, so it counts 3, and a cut at
// 2 falls between \xE2 and \x82.
TEST(Text, CutToCharactersAndCharacterCount) {
    struct Case {
        const char* name;
        std::string_view text;
        std::int64_t count;
        std::string_view cut;
        std::int64_t characters;  // characterCount(text)
    } const cases[] = {
        {"ascii", "abcdef", 3, "abc", 6},
        {"shorter than count", "ab", 5, "ab", 2},
        {"zero", "ab", 0, "", 2},
        {"negative", "ab", -1, "", 2},
        {"two-byte", "\xC3\xA9\xC3\xA9\xC3\xA9", 2, "\xC3\xA9\xC3\xA9", 3},
        {"four-byte", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 1, "\xF0\x9F\x98\x80", 2},
        {"lone byte counts one",
         "\xE9\xE9"
         "a",
         2, "\xE9\xE9", 3},
        {"incomplete at end counts per byte", "a\xE2\x82", 2, "a\xE2", 3},
        {"bad continuation counts per byte",
         "\xC3"
         "a",
         1, "\xC3", 2},
        {"overlong counts per byte",
         "\xE0\x80\x80"
         "a",
         2, "\xE0\x80", 4},
        {"overlong four-byte", "\xF0\x8F\xBF\xBF", 1, "\xF0", 4},
        {"surrogate counts per byte", "\xED\xA0\x80", 1, "\xED", 3},
        {"above U+10FFFF counts per byte", "\xF4\x90\x80\x80", 1, "\xF4", 4},
        {"largest code point",
         "\xF4\x8F\xBF\xBF"
         "a",
         1, "\xF4\x8F\xBF\xBF", 2},
        {"C0 is never a lead", "\xC0\xAF", 1, "\xC0", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cutToCharacters(c.text, c.count), c.cut);
        EXPECT_EQ(characterCount(c.text), c.characters);
    }
}

// The start position is inclusive and the result counts from the start of the text: in "a(b(c" a
// search from 4 gives 4, and one from 5 gives 0 for not found. A start below 1 acts as 1.
TEST(Text, SearchIsOneBasedFromAStartPosition) {
    struct Case {
        const char* name;
        std::string_view text;
        std::string_view needle;
        std::int32_t from;
        std::int32_t found;
    } const cases[] = {
        {"at start", "#PROMPT(", "#", 1, 1},        {"later", "a(b(c", "(", 1, 2},
        {"from skips earlier", "a(b(c", "(", 3, 4}, {"from at the match", "a(b(c", "(", 4, 4},
        {"none after from", "a(b(c", "(", 5, 0},    {"from below one", "a(b", "(", -7, 2},
        {"from past end", "abc", "c", 4, 0},        {"empty needle", "abc", "", 1, 0},
        {"case exact", "PROMPT", "p", 1, 0},        {"multi-byte needle", "ab,cd,", "cd,", 1, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(search(c.text, c.needle, c.from), c.found);
    }
}

// The requested range is intersected with positions 1 to 6: from -1 with count 4 covers -1, 0, 1
// and 2, so "ab" remains. In the huge case from plus count does not fit std::int32_t, so the end
// must not be computed in that type.
TEST(Text, CopyIsOneBasedAndClipped) {
    struct Case {
        const char* name;
        std::int32_t from;
        std::int32_t count;
        std::string_view result;
    } const cases[] = {
        {"middle", 2, 3, "bcd"},
        {"whole", 1, 6, "abcdef"},
        {"past end clipped", 5, 10, "ef"},
        {"starting past end", 7, 2, ""},
        {"before start clipped", -1, 4, "ab"},
        {"entirely before start", -5, 3, ""},
        {"zero count", 2, 0, ""},
        {"negative count", 2, -3, ""},
        {"huge count", 3, 2147483647, "cdef"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(copy("abcdef", c.from, c.count), c.result);
    }
}

TEST(Text, UpperChangesAsciiLettersOnly) {
    EXPECT_EQ(upper("abc XyZ 09_"), "ABC XYZ 09_");
    EXPECT_EQ(upper("\xC3\xA9t\xC3\xA9"), "\xC3\xA9T\xC3\xA9");
    EXPECT_EQ(upper(""), "");
}

}  // namespace
}  // namespace velloran
