/*
 * These tests pin down how an editor command line becomes the words of a program to run.
 * splitCommand cuts a line into words by shell quoting rules, and editorCommand picks the line to
 * use, splits it and then fills in {file} and {line}. Both give back CommandWords, which holds
 * either the words or an error text. commandLineOf goes the other way, from words to one quoted
 * line, and absolutePath roots a relative file name in a given directory. Most tests walk a table
 * of cases, with a trace that names the failing row.
 */
#include "platform/editor_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velloran {
namespace {

using Words = std::vector<std::string>;

// The rows cover how quoting, blanks and escapes shape words. A backslash in double quotes is
// dropped only before the characters it escapes, so \" becomes " while \n stays as two characters.
// Characters that a shell would act on, such as $, ~, * and |, come through as plain text.
TEST(EditorCommand, SplitsAsAShellSplitsWithoutExpandingAnything) {
    struct Case {
        const char* name;
        const char* line;
        Words words;
    } const cases[] = {
        {"blanks part words, runs of them once",
         "  code\t --goto   {file}:{line} ",
         {"code", "--goto", "{file}:{line}"}},
        {"single quotes keep blanks, backslashes and double quotes",
         R"('my ed' 'a\b"c')",
         {"my ed", R"(a\b"c)"}},
        {"double quotes keep blanks and single quotes",
         R"("it's here" "x  y")",
         {"it's here", "x  y"}},
        {"in double quotes a backslash escapes only \\ \" $ `",
         R"("a\"b\\c\$d\`e\nf")",
         {R"(a"b\c$d`e\nf)"}},
        {"a backslash outside quotes makes the next character plain",
         R"(my\ ed \'x\' \\)",
         {"my ed", "'x'", "\\"}},
        {"quoted parts join the word around them", R"(--file='{file}'"x"y)", {"--file={file}xy"}},
        {"an empty quoted word is a word", R"(ed '' "")", {"ed", "", ""}},
        {"a backslash before a line end joins the lines", "ed \\\n-x", {"ed", "-x"}},
        {"nothing is expanded",
         "$EDITOR ~/x *.tpl $(touch x) `id` ; a|b",
         {"$EDITOR", "~/x", "*.tpl", "$(touch", "x)", "`id`", ";", "a|b"}},
        {"a blank line has no words", " \t\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The second argument names the source of the line and becomes the subject of an error
        // message, so one splitter can serve the user's command and the variables alike.
        const CommandWords split = splitCommand(c.line, "The editor command");
        EXPECT_FALSE(split.refused()) << split.error;
        EXPECT_EQ(split.words, c.words);
    }
}

TEST(EditorCommand, RefusesWhatNoShellWouldRunWithAMessageSayingWhy) {
    struct Case {
        const char* line;
        const char* error;
    } const cases[] = {
        {"vim 'file", "The editor command has a ' quote that is not closed."},
        {R"(vim "+{line})", "The editor command has a \" quote that is not closed."},
        {R"(vim "a\")", "The editor command has a \" quote that is not closed."},
        {"vim \\", "The editor command ends with a backslash that escapes nothing."},
        {"'' {file}", "The editor command names no program."},
    };
    // The last row is not a quoting error: it splits into an empty first word and {file}. The
    // first word has to name the program, so an empty one is refused even though an empty word is
    // allowed elsewhere. A refusal leaves no words behind that could be run by mistake.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const CommandWords command = editorCommand(c.line, "", "", "/t/a.tpl", 3);
        EXPECT_EQ(command.error, c.error);
        EXPECT_TRUE(command.words.empty());
    }
}

TEST(EditorCommand, PlaceholdersAreReplacedInsideTheWordsAfterTheSplit) {
    struct Case {
        const char* name;
        const char* line;
        const char* file;
        int lineNumber;
        Words words;
    } const cases[] = {
        {"in a word of its own and inside one",
         "code --goto {file}:{line}",
         "/t/a b.tpl",
         12,
         {"code", "--goto", "/t/a b.tpl:12"}},
        {"every occurrence", "ed +{line} {file} {line}", "/t/a", 7, {"ed", "+7", "/t/a", "7"}},
        {"a file name stays one word whatever it holds",
         "ed {file}",
         "/t/$(touch x); 'q\" {line}",
         1,
         {"ed", "/t/$(touch x); 'q\" {line}"}},
        {"quoted placeholders are replaced too", "ed '{file}'", "/t/a", 1, {"ed", "/t/a"}},
        {"unknown placeholders stay as they are",
         "ed {column} {File} {file",
         "/t/a",
         2,
         {"ed", "{column}", "{File}", "{file", "/t/a"}},
        {"no {file}: the file comes last", "gedit", "/t/a", 2, {"gedit", "/t/a"}},
        {"a line below 1 is line 1", "ed +{line} {file}", "/t/a", 0, {"ed", "+1", "/t/a"}},
    };
    // Because the split comes first, a blank or quote in the file name cannot make new words:
    // {file}:{line} with "/t/a b.tpl" and 12 gives the single word "/t/a b.tpl:12". Text that was
    // put in is not searched again, so a file name that holds {line} keeps it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandWords command = editorCommand(c.line, "", "", c.file, c.lineNumber);
        EXPECT_FALSE(command.refused()) << command.error;
        EXPECT_EQ(command.words, c.words);
    }
}

TEST(EditorCommand, TheDefaultIsVisualElseEditorInATerminalElseTheDesktop) {
    struct Case {
        const char* name;
        const char* userCommand;
        const char* visual;
        const char* editor;
        Words words;
    } const cases[] = {
        {"VISUAL first",
         "",
         "vim",
         "nano",
         {"x-terminal-emulator", "-e", "vim", "+4", "/t/a b.tpl"}},
        {"EDITOR when VISUAL is not set",
         "",
         "",
         "emacs -nw",
         {"x-terminal-emulator", "-e", "emacs", "-nw", "+4", "/t/a b.tpl"}},
        {"a blank VISUAL counts as not set",
         " ",
         "  ",
         "nano",
         {"x-terminal-emulator", "-e", "nano", "+4", "/t/a b.tpl"}},
        {"the editor's words are split too",
         "",
         "'/opt/my ed/bin/ed' -f",
         "",
         {"x-terminal-emulator", "-e", "/opt/my ed/bin/ed", "-f", "+4", "/t/a b.tpl"}},
        {"neither: the desktop's handler, no line", "", "", "", {"xdg-open", "/t/a b.tpl"}},
        {"the user's command before both",
         "kate -l {line}",
         "vim",
         "nano",
         {"kate", "-l", "4", "/t/a b.tpl"}},
    };
    // The choice goes from the user's command to VISUAL, then EDITOR, then xdg-open, and blanks
    // alone count as not set. VISUAL and EDITOR are run inside x-terminal-emulator with the line
    // as +4, while the user's command is run as it is written. The file has a blank in its name to
    // show that it stays one word on every path.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandWords command =
            editorCommand(c.userCommand, c.visual, c.editor, "/t/a b.tpl", 4);
        EXPECT_FALSE(command.refused()) << command.error;
        EXPECT_EQ(command.words, c.words);
    }
    // A VISUAL that cannot be split is an error that names the variable. It does not fall through
    // to the valid nano in EDITOR.
    EXPECT_EQ(editorCommand("", "vim 'x", "nano", "/t/a", 1).error,
              "The VISUAL variable has a ' quote that is not closed.");
    // The default is a template whose placeholders are not filled in yet, and commandLineOf writes
    // the braces and the plus sign without quotes.
    EXPECT_EQ(commandLineOf(defaultEditorCommand("vim", "").words),
              "x-terminal-emulator -e vim +{line} {file}");
}

TEST(EditorCommand, RelativeFilesAreTakenFromTheCurrentDirectory) {
    EXPECT_EQ(absolutePath("/t/a.tpl", "/home/u"), "/t/a.tpl");
    EXPECT_EQ(absolutePath("tpl/a.tpl", "/home/u"), "/home/u/tpl/a.tpl");
    // A directory that already ends in a slash gets no second one, and the root directory below
    // gives "/a.tpl", not "//a.tpl".
    EXPECT_EQ(absolutePath("-n.tpl", "/home/u/"), "/home/u/-n.tpl");  // never an option
    EXPECT_EQ(absolutePath("a.tpl", "/"), "/a.tpl");
}

TEST(EditorCommand, CommandLineOfQuotesWhatAShellWouldSplitOrExpand) {
    // A single quote cannot stand inside single quotes, so it's is written as a closed part, an
    // escaped quote and a reopened part. The empty word needs its '' or it would vanish when the
    // line is split again.
    EXPECT_EQ(commandLineOf({"ed", "+3", "/t/a b", "it's", "", "$(x)"}),
              R"(ed +3 '/t/a b' 'it'\''s' '' '$(x)')");
    // What it writes splits back into the same words.
    const Words words{"my ed", "a\"b", "c\\d", "it's", ""};
    EXPECT_EQ(splitCommand(commandLineOf(words), "x").words, words);
}

}  // namespace
}  // namespace velloran
