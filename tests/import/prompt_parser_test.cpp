/*
 * Checks how lines of a template file become catalogue records, by feeding single lines to the
 * parser and reading back what was stored. A first line stores a template and leaves its record in
 * the buffer TEM; later lines store prompts under the template taken in last, so handleFirstLine
 * has to come before handleLaterLine. The return value tells whether a record was added. Tests
 * compare it and then the whole stored list, so a surplus record fails as surely as a missing one.
 */
#include "import/prompt_parser.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "catalogue/catalogue_files.h"
#include "catalogue/tables.h"
#include "platform/storage/view.h"
#include "support/catalogue_dump.h"
#include "support/messages.h"
#include "support/repeat.h"
#include "support/store_check.h"
#include "support/temp_dir.h"

namespace velloran {
namespace {

using test::repeat;

using test::CurrentDir;
using test::RecordingMessages;
using test::StoredPrompt;
using test::storedPrompts;
using test::StoredTemplate;
using test::storedTemplates;
using test::TempDir;

// Gives each test a catalogue of its own in a temporary directory, opened before the test body and
// closed and checked after it.
class PromptParserTest : public ::testing::Test {
protected:
    void SetUp() override {
        openCatalogue(filesOpened_);
        // TEM and PRO are not members of the fixture and outlive a test, so a record left by the
        // test before must be cleared here.
        TEM.clear();
        PRO.clear();
    }
    void TearDown() override {
        // The same count that openCatalogue was given goes back to closeCatalogue. The soundness
        // check comes after closing and takes the directory's path, so it has to run here, while
        // dir_ still exists.
        closeCatalogue(filesOpened_);
        EXPECT_TRUE(test::catalogueIsSound(dir_.path()));
        EXPECT_TRUE(messages_.shown.empty()) << "the parser never shows a message";
    }

    // Starts from an empty catalogue with one template whose record is in the buffer.
    void freshTemplate() {
        // Cases in a loop reuse the path t.tpl, which would be refused as a repeat if the last
        // case's template were still there. Emptying also restarts the numbering, so the template
        // is number 1, as the expected records say.
        PROMPTS().empty();
        TEMPLATE().empty();
        ASSERT_TRUE(handleFirstLine("#TEMPLATE(T,'t')", "t.tpl"));
    }

    // Members are built in the order declared and destroyed in reverse: cd_ takes its path from
    // dir_, so dir_ must stay above it.
    TempDir dir_;
    CurrentDir cd_{dir_.path()};
    RecordingMessages messages_;
    std::int32_t filesOpened_ = 0;
};

// The name ends at the next quote, even a doubled one. The type starts after the first comma
// behind that quote and stops before the first closing parenthesis, so SPIN(N3,0,9) is kept as
// "SPIN(N3,0,9". In these cases a symbol ends at the next comma, unless the line has a #! remark:
// then all before the remark is kept, commas included. Trailing blanks are dropped and leading
// ones stay.
TEST_F(PromptParserTest, PromptLinesGiveSymbolNameAndType) {
    struct Case {
        const char* line;
        const char* symbol;
        const char* name;
        const char* type;
    } const cases[] = {
        {"#PROMPT('Table name:',TEXT),%TableName,REQ", "%TableName", "Table name:", "TEXT"},
        {"#PROMPT('Use cache',CHECK),%UseCache,DEFAULT(1)  #! remember", "%UseCache,DEFAULT(1)",
         "Use cache", "CHECK"},
        {"#PROMPT('Flag',CHECK),%Flag #! note", "%Flag", "Flag", "CHECK"},
        {"  #PROMPT('Count',SPIN(N3,0,9)),%Count", "%Count", "Count", "SPIN(N3,0,9"},
        {"#PROMPT('A, B',DROP('x|y')),%AB", "%AB", "A, B", "DROP('x|y'"},
        {"#PROMPT('Size',NUM), %Size", " %Size", "Size", "NUM"},
        {"#PROMPT('',CHECK),%Blank", "%Blank", "", "CHECK"},
        // The character after "#PROMPT(" is taken as the opening quote unchecked, so the quote
        // found is the opening one and the name is empty.
        {"#PROMPT( 'Spaced',CHECK),%Sp", "%Sp", "", "CHECK"},
        // The character taken as the opening quote may take several bytes; the name begins
        // after all of them.
        {"#PROMPT(\xC2\xAB"
         "Guillemets',TEXT),%G",
         "%G", "Guillemets", "TEXT"},
        {"#PROMPT(\xC3\xA9',TEXT),%Accent", "%Accent", "", "TEXT"},
        {"#PROMPT('Don''t',CHECK),%Dont", "%Dont", "Don", "CHECK"},
        {"#BOXED('x') #PROMPT('In',TEXT),%In", "%In", "In", "TEXT"},
        // No comma after the closing parenthesis: the symbol is the whole line and the type
        // runs from the line's start.
        {"#PROMPT('Go')", "#PROMPT('Go')", "Go", "#PROMPT('Go'"},
        {"#PROMPT('Radio station',TEXT),%Station", "%Station", "Radio station", "TEXT"},
        {"#PROMPT('\tTabbed',TEXT),\t%Tab", "\t%Tab", "\tTabbed", "TEXT"},
        {"#PROMPT('  Lead  ',TEXT),%Lead   ", "%Lead", "  Lead", "TEXT"},
        {"#PROMPT('Gr\xC3\xB6\xC3\x9F"
         "e',TEXT),%Gr\xC3\xB6\xC3\x9F"
         "e",
         "%Gr\xC3\xB6\xC3\x9F"
         "e",
         "Gr\xC3\xB6\xC3\x9F"
         "e",
         "TEXT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        freshTemplate();
        EXPECT_TRUE(handleLaterLine(c.line, 2));
        // The 1 is the template's number after freshTemplate, the 2 the line number handed in
        // above.
        const std::vector<StoredPrompt> expected{{1, 2, c.symbol, c.name, c.type}};
        EXPECT_EQ(storedPrompts(), expected);
    }
}

// RADIO and EMBED in capitals rule a line out wherever they stand, even in a remark or inside a
// symbol such as %EMBEDDED; "Radio station" in the test above passes because of its small letters.
// The statement itself must be in capitals, with the parenthesis directly behind it.
TEST_F(PromptParserTest, LinesThatAreNoPromptLinesAreIgnored) {
    const char* const lines[] = {
        "#PROMPT('Mode',RADIO)",
        "#PROMPT('Where',EMBED),%Where",
        "#PROMPT('Label',TEXT),%Lbl #! was RADIO before",
        "#PROMPT('Spot',TEXT),%EMBEDDED",
        "#prompt('x',CHECK),%X",
        "#Prompt('x',CHECK),%X",
        "#PROMPT ('x',CHECK),%X",
        "",
        "   ",
        "#TEMPLATE(Other,'Other')",
        "%Symbol = 'text'",
    };
    freshTemplate();
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(handleLaterLine(line, 2));
    }
    EXPECT_TRUE(storedPrompts().empty());
    // Still one template: a #TEMPLATE statement on a later line adds none.
    EXPECT_EQ(storedTemplates().size(), 1u);
}

// The name is the text between the first two quotes of the line, even when they stand before the
// statement. It stays blank if the second quote is missing or the line has no #TEMPLATE, which is
// found in capitals or small letters. A template is stored in every case.
TEST_F(PromptParserTest, FirstLineGivesTheTemplateName) {
    struct Case {
        const char* line;
        const char* name;
    } const cases[] = {
        {"#TEMPLATE(MyTpl,'My own templates'),FAMILY('abc')", "My own templates"},
        {"#Template(X,'Mixed')", "Mixed"},
        {"#template(x,'lower')", "lower"},
        {"#TEMPLATE(Plain)", ""},
        {"#! 'quoted' #TEMPLATE(X,'Y')", "quoted"},
        {"#TEMPLATE(X,'Open", ""},
        {"a line with 'quotes' but without the statement", ""},
        {"", ""},
        {"#TEMPLATE(X,'  Lead  ')", "  Lead"},
        {"#TEMPLATE(X,'Caf\xC3\xA9')", "Caf\xC3\xA9"},
        {"#TEMPLATE(X,'') trailing 'more'", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // All cases use one path, and a repeated path is refused, so the last case's template has
        // to go first.
        PROMPTS().empty();
        TEMPLATE().empty();
        EXPECT_TRUE(handleFirstLine(c.line, "/tpl/x.tpl"));
        const std::vector<StoredTemplate> expected{{1, "/tpl/x.tpl", c.name}};
        EXPECT_EQ(storedTemplates(), expected);
    }
}

TEST_F(PromptParserTest, FirstLineNeverYieldsAPrompt) {
    EXPECT_TRUE(handleFirstLine("#PROMPT('First',CHECK),%First", "a.tpl"));
    EXPECT_TRUE(handleFirstLine("#TEMPLATE(X,'x') #PROMPT('First',CHECK),%First", "b.tpl"));
    EXPECT_TRUE(storedPrompts().empty());
    // The first name is blank although the line quotes 'First', because that line has no #TEMPLATE
    // statement.
    const std::vector<StoredTemplate> expected{{1, "a.tpl", ""}, {2, "b.tpl", "x"}};
    EXPECT_EQ(storedTemplates(), expected);
}

TEST_F(PromptParserTest, PromptKeepsItsLineNumberAndTemplate) {
    ASSERT_TRUE(handleFirstLine("#TEMPLATE(A,'a')", "a.tpl"));
    EXPECT_TRUE(handleLaterLine("#PROMPT('x',TEXT),%X", 37));
    ASSERT_TRUE(handleFirstLine("#TEMPLATE(B,'b')", "b.tpl"));
    // Taking in b.tpl has made template 2 the current one, so this prompt goes there. Line numbers
    // are stored as given and may be lower than an earlier template's.
    EXPECT_TRUE(handleLaterLine("#PROMPT('y',TEXT),%Y", 2));
    const std::vector<StoredPrompt> expected{{1, 37, "%X", "x", "TEXT"}, {2, 2, "%Y", "y", "TEXT"}};
    EXPECT_EQ(storedPrompts(), expected);
}

// Symbol and name hold 128 characters and the type 20, counted in characters, not bytes: 200
// two-byte letters are cut to 128, which is 256 bytes, and no character is split.
TEST_F(PromptParserTest, FieldsAreCutToTheirWidthInCharacters) {
    const std::string e = "\xC3\xA9";         // é, two bytes
    const std::string euro = "\xE2\x82\xAC";  // €, three bytes
    struct Case {
        const char* what;
        std::string line;
        StoredPrompt expected;
    } const cases[] = {
        {"ASCII",
         "#PROMPT('" + repeat("n", 200) + "'," + repeat("T", 30) + ")," + repeat("s", 200),
         {1, 2, repeat("s", 128), repeat("n", 128), repeat("T", 20)}},
        {"multi-byte characters",
         "#PROMPT('" + repeat(e, 200) + "'," + repeat(euro, 30) + ")," + repeat(euro, 200),
         {1, 2, repeat(euro, 128), repeat(e, 128), repeat(euro, 20)}},
        {"exactly the widths",
         "#PROMPT('" + repeat(e, 128) + "'," + repeat(e, 20) + ")," + repeat(e, 128),
         {1, 2, repeat(e, 128), repeat(e, 128), repeat(e, 20)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        freshTemplate();
        EXPECT_TRUE(handleLaterLine(c.line, 2));
        EXPECT_EQ(storedPrompts(), std::vector<StoredPrompt>{c.expected});
    }

    PROMPTS().empty();
    TEMPLATE().empty();
    const std::string longPath = "/" + repeat(e, 300);
    EXPECT_TRUE(handleFirstLine("#TEMPLATE(X,'" + repeat(euro, 200) + "')", longPath));
    // The path holds 255 characters: the slash and 254 of the 300 letters, 509 bytes in all.
    const std::vector<StoredTemplate> expected{{1, "/" + repeat(e, 254), repeat(euro, 128)}};
    EXPECT_EQ(storedTemplates(), expected);
}

// In "#PROMPT('Go'),%Go" the parenthesis is character 13 and the comma 14, so the type would run
// from 15 back to 12 and comes out blank. Such lines still count as prompts: the call answers true
// and a record is stored.
TEST_F(PromptParserTest, MalformedPromptLinesAreStoredWithoutHarm) {
    struct Case {
        const char* line;
        const char* symbol;
        const char* name;
        const char* type;
    } const cases[] = {
        // The first comma after the closing quote comes after the first closing parenthesis:
        // the type's count is negative and the type is blank.
        {"#PROMPT('Go'),%Go", "%Go", "Go", ""},
        {"#PROMPT('Go'),%Go,(x)", "%Go", "Go", ""},
        // No quote after the opening one: the name's count is negative and the name blank.
        // A search that finds nothing answers 0, so the symbol, and the type where it has no
        // comma, are taken from the start of the line.
        {"#PROMPT(", "#PROMPT(", "", ""},
        {"#PROMPT('", "#PROMPT('", "", ""},
        {"#PROMPT('unterminated", "#PROMPT('unterminated", "", ""},
        {"#PROMPT('unterminated,TEXT),%U", "%U", "", "TEXT"},
        {"x #PROMPT(')", "x #PROMPT(')", "", "x #PROMPT('"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        freshTemplate();
        EXPECT_TRUE(handleLaterLine(c.line, 5));
        const std::vector<StoredPrompt> expected{{1, 5, c.symbol, c.name, c.type}};
        EXPECT_EQ(storedPrompts(), expected);
    }
}

// The first prompt with a symbol wins, and later ones are refused without changing it. Symbols are
// compared after remarks and trailing blanks are cut. A blank symbol counts like any other, so a
// template can hold one such prompt.
TEST_F(PromptParserTest, OnePromptPerSymbolIgnoringCaseWithinATemplate) {
    ASSERT_TRUE(handleFirstLine("#TEMPLATE(A,'a')", "a.tpl"));
    EXPECT_TRUE(handleLaterLine("#PROMPT('first',TEXT),%Name", 2));
    EXPECT_FALSE(handleLaterLine("#PROMPT('second',CHECK),%NAME", 3));
    EXPECT_FALSE(handleLaterLine("#PROMPT('third',CHECK),%name   #! trailing blanks", 4));
    EXPECT_TRUE(handleLaterLine("#PROMPT('first',TEXT),%Other", 5));  // equal names are kept
    EXPECT_TRUE(handleLaterLine("#PROMPT('blank one',TEXT),", 6));
    EXPECT_FALSE(handleLaterLine("#PROMPT('blank two',TEXT),   ", 7));
    ASSERT_TRUE(handleFirstLine("#TEMPLATE(B,'b')", "b.tpl"));
    EXPECT_TRUE(handleLaterLine("#PROMPT('again',TEXT),%NAME", 9));
    EXPECT_TRUE(handleLaterLine("#PROMPT('blank three',TEXT),", 10));

    const std::vector<StoredPrompt> expected{
        {1, 6, "", "blank one", "TEXT"},   {1, 2, "%Name", "first", "TEXT"},
        {1, 5, "%Other", "first", "TEXT"}, {2, 10, "", "blank three", "TEXT"},
        {2, 9, "%NAME", "again", "TEXT"},
    };
    EXPECT_EQ(storedPrompts(), expected);
}

TEST_F(PromptParserTest, TemplatesAreNumberedFromOne) {
    EXPECT_TRUE(handleFirstLine("#TEMPLATE(A,'a')", "a.tpl"));
    // The number is read straight from the buffer, where handleFirstLine leaves the new record for
    // the prompt lines that follow.
    EXPECT_EQ(TEM.TEMPLATEID, 1);
    EXPECT_TRUE(handleFirstLine("#TEMPLATE(B)", "b.tpl"));
    EXPECT_EQ(TEM.TEMPLATEID, 2);
    EXPECT_TRUE(handleFirstLine("no statement here", "c.tpl"));
    EXPECT_EQ(TEM.TEMPLATEID, 3);
    // Several templates may have a blank name.
    const std::vector<StoredTemplate> expected{
        {1, "a.tpl", "a"}, {2, "b.tpl", ""}, {3, "c.tpl", ""}};
    EXPECT_EQ(storedTemplates(), expected);

    // After emptying, numbering starts again at 1.
    TEMPLATE().empty();
    // TEM still holds number 3 here, so the new number comes from the emptied table and not from
    // the buffer.
    EXPECT_TRUE(handleFirstLine("#TEMPLATE(D,'d')", "d.tpl"));
    EXPECT_EQ(storedTemplates(), (std::vector<StoredTemplate>{{1, "d.tpl", "d"}}));
}

TEST_F(PromptParserTest, PathThatRepeatsOneIgnoringCaseIsNotStored) {
    EXPECT_TRUE(handleFirstLine("#TEMPLATE(A,'a')", "/tpl/Base.tpl"));
    // A refused template uses up no number: the next one stored gets 2.
    EXPECT_FALSE(handleFirstLine("#TEMPLATE(B,'b')", "/tpl/base.tpl"));
    EXPECT_TRUE(handleFirstLine("#TEMPLATE(C,'c')", "/tpl/c.tpl"));
    const std::vector<StoredTemplate> expected{{1, "/tpl/Base.tpl", "a"}, {2, "/tpl/c.tpl", "c"}};
    EXPECT_EQ(storedTemplates(), expected);
}

// Needs no catalogue, hence no fixture. A true answer is only a first sieve: the RADIO line passes
// here, yet handleLaterLine refuses it. The opening parenthesis belongs to what is looked for, so
// "#PROMPT" alone fails.
TEST(PromptParser, MayHoldPromptLooksForTheStatementOnly) {
    EXPECT_TRUE(mayHoldPrompt("x #PROMPT('a',TEXT),%A"));
    EXPECT_TRUE(mayHoldPrompt("#PROMPT('Mode',RADIO)"));
    EXPECT_FALSE(mayHoldPrompt("#prompt('a',TEXT),%A"));
    EXPECT_FALSE(mayHoldPrompt("#PROMPT"));
    EXPECT_FALSE(mayHoldPrompt(""));
}

}  // namespace
}  // namespace velloran
