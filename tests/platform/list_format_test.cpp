/*
 * Exercises parseListFormat(), which turns a compact format string into columns or refuses it, and
 * formatPicture(), which renders one value under a picture such as @n_7. Well-formed strings go
 * through expectColumns(), which compares the parsed columns with ones built by column().
 * Malformed strings must give no value at all, while strings cut or altered at each position must
 * merely not throw. The tests share no state and need no order.
 */
#include "platform/windows/list_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velloran {
namespace {

// headingIndent has no parameter and keeps the value a new ListColumn starts with, so an indented
// heading has to be checked without this helper.
ListColumn column(int width, char align, int indent, bool rule, bool resizable, std::string heading,
                  char headingAlign, std::string picture) {
    ListColumn c;
    c.width = width;
    c.align = align;
    c.indent = indent;
    c.rule = rule;
    c.resizable = resizable;
    c.heading = std::move(heading);
    c.headingAlign = headingAlign;
    c.picture = std::move(picture);
    return c;
}

// The ASSERT lines guard the dereference and the indexing below. They leave only this function, so
// a test that calls it several times still makes its later calls.
void expectColumns(std::string_view format, const std::vector<ListColumn>& expected) {
    SCOPED_TRACE(std::string(format));
    const auto columns = parseListFormat(format);
    ASSERT_TRUE(columns.has_value());
    ASSERT_EQ(columns->size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("column " + std::to_string(i + 1));
        const ListColumn& got = (*columns)[i];
        const ListColumn& want = expected[i];
        EXPECT_EQ(got.width, want.width);
        EXPECT_EQ(got.align, want.align);
        EXPECT_EQ(got.indent, want.indent);
        EXPECT_EQ(got.rule, want.rule);
        EXPECT_EQ(got.resizable, want.resizable);
        EXPECT_EQ(got.heading, want.heading);
        EXPECT_EQ(got.headingAlign, want.headingAlign);
        EXPECT_EQ(got.headingIndent, want.headingIndent);
        EXPECT_EQ(got.picture, want.picture);
    }
}

// Here 80 is the width, L the alignment, (2) the indent, | the rule and M the resizing. The
// picture keeps its opening @ but loses the closing one, and headingAlign is 0 because no letter
// follows the heading.
TEST(ListFormat, TemplateList) {
    expectColumns("80L(2)|M~Template File~@s255@",
                  {column(80, 'L', 2, true, true, "Template File", 0, "@s255")});
}

TEST(ListFormat, PromptList) {
    // Nothing separates columns: in @n_7@117L the second @ ends the picture, and the digits after
    // it start a column of width 117.
    expectColumns(
        "28R(1)|M~Line Nr~L@n_7@117L(1)|M~Prompt Symbol~@s128@123L(1)|M~Prompt Name~@s128@"
        "80L(1)~Prompt Type~@s20@",
        {
            column(28, 'R', 1, true, true, "Line Nr", 'L', "@n_7"),
            column(117, 'L', 1, true, true, "Prompt Symbol", 0, "@s128"),
            column(123, 'L', 1, true, true, "Prompt Name", 0, "@s128"),
            column(80, 'L', 1, false, false, "Prompt Type", 0, "@s20"),
        });
}

TEST(ListFormat, ViewerList) {
    expectColumns("27R(1)|~Line nr.~L@n_7@1020L(1)~Text~@s255@",
                  {
                      column(27, 'R', 1, true, false, "Line nr.", 'L', "@n_7"),
                      column(1020, 'L', 1, false, false, "Text", 0, "@s255"),
                  });
}

TEST(ListFormat, OtherWellFormedColumns) {
    expectColumns("10C20D", {column(10, 'C', 0, false, false, "", 0, ""),
                             column(20, 'D', 0, false, false, "", 0, "")});
    // The indent may be negative, and M and | may come in either order.
    expectColumns("40R(-2)M|", {column(40, 'R', -2, true, true, "", 0, "")});
    // Digits inside a heading or a picture do not start a column.
    expectColumns("30L~Col 2~@n9@", {column(30, 'L', 0, false, false, "Col 2", 0, "@n9")});

    const auto indented = parseListFormat("50L~Head~C(3)@s5@");
    ASSERT_TRUE(indented.has_value());
    EXPECT_EQ(indented->at(0).headingAlign, 'C');
    EXPECT_EQ(indented->at(0).headingIndent, 3);
}

// One bad spot refuses the whole string: in the last case the first column is well formed, yet no
// partial result comes back.
TEST(ListFormat, MalformedFormatsAreRefused) {
    const char* const formats[] = {
        "",                                // no column
        "L",                               // no width
        "~Template File~",                 // no width
        "80",                              // no alignment
        "80X",                             // not an alignment
        "80L(",                            // unterminated indent
        "80L(2",                           // unterminated indent
        "80L()",                           // indent without a number
        "80L(x)",                          // indent that is not a number
        "80L(2)|M~Template File",          // unterminated heading
        "80L(2)|M~Template File~@s255",    // unterminated picture
        "80L(2)|M~Template File~@s255@ ",  // stray blank at the end
        "80L(2)| M",                       // stray blank inside
        "80L(2)|M~Template File~X",        // stray letter after a heading
        "28R(1)|M~Line Nr~L(@n_7@",        // heading indent without a number
        "99999999L",                       // width out of any range
        "80L(2)|M~T~@s255@117",            // a second column without an alignment
    };
    for (const char* format : formats) {
        SCOPED_TRACE(format);
        EXPECT_FALSE(parseListFormat(format).has_value());
    }
}

// Results are ignored because some cuts are valid formats themselves, such as 28R.
TEST(ListFormat, CutOrDamagedFormatsNeverFail) {
    const std::string format = "28R(1)|M~Line Nr~L@n_7@117L(1)|M~Prompt Symbol~@s128@"
                               "123L(1)|M~Prompt Name~@s128@80L(1)~Prompt Type~@s20@";
    // The explicit length keeps the final NUL, which a plain C string would lose.
    const std::string damage = std::string("~@|()-9LX\0", 10);
    for (std::size_t cut = 0; cut <= format.size(); ++cut) {
        EXPECT_NO_THROW(parseListFormat(std::string_view(format).substr(0, cut))) << cut;
        for (const char c : damage) {
            std::string damaged = format.substr(0, cut) + c + format.substr(cut);
            EXPECT_NO_THROW(parseListFormat(damaged)) << cut << ' ' << c;
        }
    }
}

// A text too long is cut, but a number too long becomes one # for each place, since cut digits
// would show a wrong number. The sign takes a place: -1234567 needs eight and fails under @n_7.
// The width 4294967297 is 2^32 + 1; squeezed into 32 bits it would be 1 and turn "abc" into "a".
TEST(ListFormat, FormatPicture) {
    struct Case {
        const char* name;
        std::string_view picture;
        // The cases spell out std::string or std::int64_t, so the kind of value is never left to a
        // conversion.
        FieldValue value;
        std::string expected;
    } const cases[] = {
        {"text cut to its width", "@s5", std::string("Template"), "Templ"},
        {"short text as it is", "@s255", std::string("abc"), "abc"},
        {"text cut by characters, not bytes", "@s3", std::string("\xC3\xA9t\xC3\xA9s"),
         "\xC3\xA9t\xC3\xA9"},
        {"never inside a character", "@s2",
         std::string("a\xE2\x82\xAC"
                     "b"),
         "a\xE2\x82\xAC"},
        {"letter case of the picture", "@S4", std::string("abcdef"), "abcd"},
        {"number", "@n_7", std::int64_t{42}, "42"},
        {"number of the full width", "@n_7", std::int64_t{1234567}, "1234567"},
        {"negative number of the full width", "@n_7", std::int64_t{-123456}, "-123456"},
        {"number too long", "@n_7", std::int64_t{12345678}, "#######"},
        {"negative number too long", "@n_7", std::int64_t{-1234567}, "#######"},
        {"without the underscore", "@n3", std::int64_t{1000}, "###"},
        {"number under a text picture", "@s3", std::int64_t{123456}, "123"},
        {"no picture, text", "", std::string("as it stands"), "as it stands"},
        {"no picture, number", "", std::int64_t{-5}, "-5"},
        {"not a picture", "s5", std::string("abcdefgh"), "abcdefgh"},
        {"width beyond any field, text", "@s4294967297", std::string("abc"), "abc"},
        {"width beyond any field, number", "@n_4294967297", std::int64_t{-1234567}, "-1234567"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formatPicture(c.picture, c.value), c.expected);
    }
}

}  // namespace
}  // namespace velloran
