/*
 * The tests cover the two halves of filter expressions: parsing text of the form "field =
 * operand", and finding the variable that a name operand stands for. parseFilter gives the field
 * with either a name or a literal, or nothing when the text does not fit. bindName, boundName and
 * unbindName keep a table of names for each thread, which holds the address of the caller's
 * variable.
 */
#include "platform/storage/expression.h"

#include <gtest/gtest.h>

#include <thread>

namespace velloran {
namespace {

TEST(Expression, ParsesTheFilterForms) {
    struct Case {
        const char* text;
        bool ok;
        const char* field;
        const char* operand;  // name operand, or ""
        std::optional<FieldValue> literal;
    };
    const Case cases[] = {
        {"PRO:TemplateFileID = BRW5::Sort2:Reset:TEM:TemplateID", true, "PRO:TemplateFileID",
         "BRW5::Sort2:Reset:TEM:TemplateID", std::nullopt},
        {"  A=B  ", true, "A", "B", std::nullopt},
        {"A = 42", true, "A", "", FieldValue{std::int64_t{42}}},
        {"A = -7", true, "A", "", FieldValue{std::int64_t{-7}}},
        {"A = 'it''s'", true, "A", "", FieldValue{std::string("it's")}},
        {"A = ''", true, "A", "", FieldValue{std::string()}},
        {"", false, "", "", std::nullopt},
        {"A", false, "", "", std::nullopt},
        {"A =", false, "", "", std::nullopt},
        {"= B", false, "", "", std::nullopt},
        {"A = B C", false, "", "", std::nullopt},
        {"A = 'open", false, "", "", std::nullopt},
        {"A = 1; DROP TABLE PROMPTS", false, "", "", std::nullopt},
        {"A = 99999999999999999999999", false, "", "", std::nullopt},
        {"1A = B", false, "", "", std::nullopt},
        {"A == B", false, "", "", std::nullopt},
    };
    for (const auto& c : cases) {
        // The trace shows the text itself, as the cases have no names.
        SCOPED_TRACE(c.text);
        const auto parsed = parseFilter(c.text);
        // This has to stop the test on a mismatch, since the lines below look into the parsed
        // value. Trailing text, an open quote and a number too large for 64 bits are all refused
        // whole, with no partial result.
        ASSERT_EQ(parsed.has_value(), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(parsed->field, c.field);
        EXPECT_EQ(parsed->operandName, c.operand);
        EXPECT_EQ(parsed->literal, c.literal);
    }
}

TEST(Expression, NamesAreBoundPerThreadAndMatchedInAnyCase) {
    std::int32_t reset = 5;
    bindName("BRW5::Sort2:Reset:TEM:TemplateID", reset);
    const auto found = boundName("brw5::sort2:reset:tem:templateid");
    ASSERT_TRUE(found.has_value());
    // The binding points at the variable itself, so the variable must outlive it or be unbound
    // first.
    EXPECT_EQ(found->number, &reset);

    std::int32_t other = 9;
    bindName("BRW5::SORT2:RESET:TEM:TEMPLATEID", other);  // binding again replaces
    EXPECT_EQ(boundName("BRW5::Sort2:Reset:TEM:TemplateID")->number, &other);

    bool seenElsewhere = true;
    // The temporary thread is joined in the same statement, so seenElsewhere is written before it
    // is checked. It starts as true so that only a real lookup can make it false.
    std::thread([&] {
        seenElsewhere = boundName("BRW5::Sort2:Reset:TEM:TemplateID").has_value();
    }).join();
    EXPECT_FALSE(seenElsewhere);

    unbindName("brw5::sort2:reset:tem:templateid");
    EXPECT_FALSE(boundName("BRW5::Sort2:Reset:TEM:TemplateID").has_value());
}

}  // namespace
}  // namespace velloran
