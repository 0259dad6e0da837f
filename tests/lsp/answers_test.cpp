// The catalogue's answers without a pipe: columns, names, completion's order and limit, the
// diagnostics' rules, and references over files as the viewer decodes them.
#include "lsp/answers.h"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"

namespace velloran::lsp {
namespace {

StoredPrompt prompt(std::int32_t templateId, std::int32_t line, std::string symbol,
                    std::string name, std::string type) {
    return {templateId, line, std::move(symbol), std::move(name), std::move(type), {}, {}};
}

TEST(Columns, CountUtf16UnitsOrUtf8Bytes) {
    struct Case {
        const char* name;
        std::string text;
        std::int64_t utf16, utf8;
    };
    const Case cases[] = {
        {"ASCII", "abc", 3, 3},
        {"two-byte letter", "\xc3\xa9", 1, 2},
        {"beyond the BMP", "\xf0\x9d\x84\x9e", 2, 4},
        {"a byte that begins no sequence", "\xff", 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(unitsOf(c.text, Units::Utf16), c.utf16);
        EXPECT_EQ(unitsOf(c.text, Units::Utf8), c.utf8);
        // The column after the text leads back to the byte after it.
        EXPECT_EQ(byteAtColumn(c.text + "%", c.utf16, Units::Utf16), c.text.size());
        EXPECT_EQ(byteAtColumn(c.text + "%", c.utf8, Units::Utf8), c.text.size());
    }
    // A column inside a surrogate pair or a UTF-8 sequence stands for the character's start.
    EXPECT_EQ(byteAtColumn("\xf0\x9d\x84\x9e", 1, Units::Utf16), 0u);
    EXPECT_EQ(byteAtColumn("\xc3\xa9", 1, Units::Utf8), 0u);
}

TEST(Names, LeadingNameOfAStoredSymbol) {
    EXPECT_EQ(leadingName("%UseCache,DEFAULT(1)"), "%UseCache");
    EXPECT_EQ(leadingName("  %A_1 x"), "%A_1");
    EXPECT_EQ(leadingName("UseCache"), "");
    EXPECT_EQ(leadingName("%"), "");
    EXPECT_EQ(typeWord("DROP('a|b')"), "DROP");
    EXPECT_EQ(typeWord(" @s20 "), "@s20");
}

class AnswersTest : public ::testing::Test {
protected:
    void SetUp() override {
        catalogue_.addTemplate(1, "/t/main.tpl");
        catalogue_.addTemplate(2, "/t/other.tpl");
        catalogue_.addPrompt(prompt(2, 4, " %UseCache,DEFAULT(1)", "Cache", "CHECK"));
        catalogue_.addPrompt(prompt(2, 5, "%Name", "Other name", "@n5"));
        catalogue_.addPrompt(prompt(1, 2, "%Name", "Name", "@s20"));
        catalogue_.addPrompt(prompt(2, 6, "%Same", "Same", "check"));
        for (int i = 0; i < 250; ++i)
            catalogue_.addPrompt(
                prompt(2, 10 + i, "%Many" + std::to_string(1000 + i), "M", "DROP('a|b|c')"));
        catalogue_.index();
    }
    CatalogueSnapshot catalogue_;
};

TEST_F(AnswersTest, DefinitionMatchesTheLeadingNameLetterCaseIgnored) {
    const OpenTemplate doc("/t/main.tpl",
                           "#TEMPLATE(M,'M')\n#PROMPT('N',@s20),%Name\n %usecache\n");
    const CatalogueAnswers answers(catalogue_, Units::Utf16);
    const auto places = answers.definition(doc, {2, 3});
    ASSERT_EQ(places.size(), 1u);
    EXPECT_EQ(places[0].path, "/t/other.tpl");
    EXPECT_EQ(places[0].range.start.line, 3);
    // This template's own line comes from its text, not from the catalogue's stale record.
    const auto own = answers.definition(doc, {1, 19});
    ASSERT_EQ(own.size(), 2u);
    EXPECT_EQ(own[0].path, "/t/main.tpl");
    EXPECT_EQ(own[0].range, (TextRange{{1, 18}, {1, 23}}));
    EXPECT_EQ(own[1].path, "/t/other.tpl");
}

TEST_F(AnswersTest, CompletionListsThisTemplateFirstAndStopsAt200) {
    const OpenTemplate doc("/t/main.tpl", "#TEMPLATE(M,'M')\n#PROMPT('Z',@s1),%Mz\n%m\n%n\n");
    const CatalogueAnswers answers(catalogue_, Units::Utf16);
    const auto many = answers.completion(doc, {2, 2});
    EXPECT_TRUE(many.incomplete);
    ASSERT_EQ(many.entries.size(), CatalogueAnswers::MaxCompletions);
    EXPECT_EQ(many.entries[0].label, "%Mz");
    EXPECT_EQ(many.entries[1].label, "%Many1000");
    EXPECT_EQ(many.replaces, (TextRange{{2, 0}, {2, 2}}));
    const auto name = answers.completion(doc, {3, 2});
    EXPECT_FALSE(name.incomplete);
    ASSERT_EQ(name.entries.size(), 1u);
    EXPECT_EQ(name.entries[0].detail, "'Other name' @n5");
}

TEST_F(AnswersTest, CompletionInTheTypePositionGivesTypeWords) {
    const OpenTemplate doc("/t/main.tpl", "#TEMPLATE(M,'M')\n#PROMPT('Text', dr\n");
    const auto answer = CatalogueAnswers(catalogue_, Units::Utf16).completion(doc, {1, 18});
    ASSERT_EQ(answer.entries.size(), 1u);
    EXPECT_EQ(answer.entries[0].label, "DROP");
    EXPECT_TRUE(answer.entries[0].isType);
    EXPECT_EQ(answer.replaces, (TextRange{{1, 16}, {1, 18}}));
}

TEST_F(AnswersTest, DiagnosticsFollowTheCatalogueRules) {
    const std::string longText(129, 't'), fullText(128, 't');
    const std::string longSymbol = "%" + std::string(128, 's');
    const OpenTemplate doc("/t/main.tpl",
                           "#TEMPLATE(M,'M')\n"
                           "#PROMPT('" +
                               fullText +
                               "',@s1),%Full\n"  // fills: no warning
                               "#PROMPT('" +
                               longText +
                               "',@s1),%Cut\n"  // text cut
                               "#PROMPT('x',@s1)," +
                               longSymbol +
                               "\n"                          // symbol cut
                               "#PROMPT('x',@s1),%FULL  \n"  // repeats %Full
                               "#PROMPT('x',@s20),%Name\n"   // other: @n5
                               "#PROMPT('x',CHECK),%Same\n"  // other: check
                               "#PROMPT('x',EMBED),%E\n");
    const auto findings = CatalogueAnswers(catalogue_, Units::Utf16).diagnostics(doc);
    ASSERT_EQ(findings.size(), 5u);
    EXPECT_EQ(findings[0].range.start.line, 2);
    EXPECT_NE(findings[0].message.find("prompt text is longer"), std::string::npos);
    EXPECT_EQ(findings[1].range.start.line, 3);
    EXPECT_NE(findings[1].message.find("symbol is longer"), std::string::npos);
    EXPECT_EQ(findings[2].message,
              "%FULL repeats the symbol prompted on line 2; the catalogue keeps only the first");
    EXPECT_EQ(findings[3].severity, Severity::Information);
    EXPECT_EQ(findings[3].message, "Other templates give %Name another type: @n5 (/t/other.tpl)");
    EXPECT_EQ(findings[4].severity, Severity::Hint);
    EXPECT_EQ(findings[4].range.start.line, 7);
}

TEST(References, CountColumnsAsTheViewerDecodesAndStopWhenAsked) {
    test::TempDir dir;
    // Windows-1252: "é" is one byte in the file, one character decoded.
    const auto a = dir.write("a.tpl", "#TEMPLATE(A,'A')\n\xe9 %Name %names %NAME\n");
    const auto b = dir.write("b.tpl", "%name\n");
    std::vector<PlaceInFile> found;
    auto collect = [&](std::vector<PlaceInFile>&& places) {
        found.insert(found.end(), places.begin(), places.end());
        return true;
    };
    findReferences({a, b}, {}, "%name", Units::Utf16, 100, collect, [] { return false; });
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].range, (TextRange{{1, 2}, {1, 7}}));
    EXPECT_EQ(found[1].range.start.character, 15);
    EXPECT_EQ(found[2].path, b);
    found.clear();
    findReferences({a, b}, {}, "%name", Units::Utf8, 100, collect, [] { return false; });
    EXPECT_EQ(found[0].range.start.character, 3);
    found.clear();
    findReferences({a, b}, {}, "%name", Units::Utf16, 1, collect, [] { return false; });
    EXPECT_EQ(found.size(), 1u);
    found.clear();
    findReferences({a, b}, {}, "%name", Units::Utf16, 100, collect, [] { return true; });
    EXPECT_TRUE(found.empty());
}

}  // namespace
}  // namespace velloran::lsp
