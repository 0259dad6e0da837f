// Runs velloran-catalogue as a subprocess (its path comes from VELLORAN_CLI) and checks its
// output, exit status and the data files it leaves.
#include <fcntl.h>
#include <pty.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/warnings.h"
#include "platform/error.h"
#include "platform/share_lock.h"
#include "support/cli_process.h"
#include "support/lock_holder.h"
#include "support/store_check.h"
#include "support/temp_dir.h"

namespace velloran {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

struct Result {
    int status = -1;  // the exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
};

using test::cliPath;

// Runs the program in `cwd` with `args`; stdout goes to `stdoutPath` when one is given.
Result runCli(const std::vector<std::string>& args, const std::string& cwd,
              const std::string& stdoutPath = "") {
    // Wraps the shared runner for the tests in this file: a run gets at most 60 seconds, and an
    // empty stdoutPath is handed on as it is.
    test::CliSetup setup;
    setup.stdoutPath = stdoutPath;
    const test::CliResult r = test::runCli(args, cwd, std::chrono::seconds(60), setup);
    return {r.status, r.out, r.err};
}

// Runs the program with stderr on a terminal, stdout on /dev/null, and TERM as given (unset
// when empty); returns what the terminal received and the exit status.
std::pair<std::string, int> runOnTerminal(const std::vector<std::string>& args,
                                          const std::string& term) {
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return {"openpty failed", -1};
    // Kept in a variable because argv points into it until execv. The same holds for `args`, which
    // the caller keeps alive.
    const std::string program = cliPath();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(master);
        const int out = open("/dev/null", O_WRONLY);
        // _exit is used in the child because exit would run the test program's own handlers and
        // write its copied buffers a second time.
        if (out < 0 || dup2(out, 1) < 0 || dup2(slave, 2) < 0) _exit(127);
        if (term.empty()) unsetenv("TERM");
        else setenv("TERM", term.c_str(), 1);
        execv(program.c_str(), argv.data());
        // Reached only if execv failed; the status 127 then shows in the result.
        _exit(127);
    }
    // The parent must give up its copy. While it is open the terminal still has a user, and the
    // read loop below would wait forever after the program has ended.
    close(slave);
    std::string err;
    char buffer[4096];
    for (;;) {
        const auto n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;  // EIO once the program has closed the terminal
        err.append(buffer, static_cast<std::size_t>(n));
    }
    close(master);
    int status = 0;
    // Waits only after reading to the end. The other way round, a program that fills the
    // terminal's buffer would block while the test waits for it. A program ended by a signal gives
    // -1.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return {err, -1};
    return {err, WEXITSTATUS(status)};
}

// The percentages of the progress bar's draws, in order.
std::vector<int> drawnPercents(const std::string& terminal) {
    // Takes the number after each "] ", the end of the bar. atoi skips leading blanks and stops at
    // the first character that is no digit, so "]  42%" gives 42.
    std::vector<int> out;
    for (auto at = terminal.find("] "); at != std::string::npos; at = terminal.find("] ", at + 1)) {
        out.push_back(std::atoi(terminal.c_str() + at + 2));
    }
    return out;
}

// The fixture templates. B.tpl is read first (byte order) and gets number 1, but a.tpl comes
// first in file-key order, which ignores letter case.
constexpr const char* BTemplate = "#TEMPLATE(B,'Beta \"quoted\"')\n"
                                  "#PROMPT('Same',TEXT),%zeta\n"
                                  "#PROMPT('Alpha',CHECK),%Alpha\n";
// The names "Same" and "same" repeat across and within the templates to show how ties are ordered
// when letter case is ignored. The last name holds a real backslash and a real tab, to check the
// escaping in both output formats.
constexpr const char* ATemplate = "#TEMPLATE(A,'Alpha templates')\n"
                                  "#PROMPT('Zeta',TEXT),%Zeta\n"
                                  "#PROMPT('same',DROP),%Zz\n"
                                  "#PROMPT('Same',SPIN),%Aa\n"
                                  "#PROMPT('back\\ and\ttab',TEXT),%Esc\n";

class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Fatal, because without the program no test here can say anything.
        ASSERT_FALSE(cliPath().empty()) << "VELLORAN_CLI must name the velloran-catalogue binary";
        fs::create_directories(tpl_);
        fs::create_directories(cat_);
        dir_.write("tpl/B.tpl", BTemplate);
        dir_.write("tpl/a.tpl", ATemplate);
    }

    // Runs in the temporary directory itself.
    Result run(const std::vector<std::string>& args) { return runCli(args, dir_.path()); }
    // Runs with the catalogue in cat/.
    Result runIn(std::vector<std::string> args) {
        // -C goes before the command. `args` is a copy, so the caller's list stays as it was.
        args.insert(args.begin(), {"-C", cat_});
        return run(args);
    }
    // The starting point of most tests. It leaves two templates and six prompts in cat/: B.tpl
    // with ID 1 and a.tpl with ID 2.
    void import() {
        const auto r = runIn({"import", tpl_});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    // The path just as the catalogue records it: the directory given to import, a separator and
    // the file name.
    std::string a() const { return tpl_ + "/a.tpl"; }
    std::string b() const { return tpl_ + "/B.tpl"; }

    // Has to stay first: members are initialised in the order of declaration, and both paths below
    // are made from it.
    TempDir dir_;
    const std::string tpl_ = dir_.path() + "/tpl";  // no trailing separator
    const std::string cat_ = dir_.path() + "/cat";
};

// One TSV row of PROMPTS per record added: r1 … r6 in the order the import added them.
const std::string r1 = "1\t2\t%zeta\tSame\tTEXT\n";
const std::string r2 = "1\t3\t%Alpha\tAlpha\tCHECK\n";
const std::string r3 = "2\t2\t%Zeta\tZeta\tTEXT\n";
const std::string r4 = "2\t3\t%Zz\tsame\tDROP\n";
const std::string r5 = "2\t4\t%Aa\tSame\tSPIN\n";
// In TSV a backslash is doubled and a tab is written as a backslash and t; a raw tab would split
// the name into two columns.
const std::string r6 = "2\t5\t%Esc\tback\\\\ and\\ttab\tTEXT\n";
const std::string PromptsHeader =
    "TEMPLATEFILEID\tLINENUMBER\tPROMPTSYMBOL\tPROMPTNAME\tPROMPTTYPE\n";

TEST_F(CliTest, ImportPrintsASummaryLine) {
    dir_.write("tpl/empty.tpl", "");
    const auto r = runIn({"import", tpl_ + "/"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "velloran-catalogue: " + tpl_ +
                  "/empty.tpl: skipped, it is empty\n"
                  "velloran-catalogue: 3 files listed, 2 templates recorded, 6 prompts recorded, "
                  "1 file skipped\n");
    EXPECT_TRUE(fs::exists(cat_ + "/TEMPLATE.sqlite"));
    EXPECT_TRUE(fs::exists(cat_ + "/PROMPTS.sqlite"));
    EXPECT_TRUE(test::catalogueIsSound(cat_));
}

TEST_F(CliTest, ImportAppendsASeparatorOnlyToADirectory) {
    struct Case {
        std::string directory;
        std::string err;
        std::string templates;  // the listing afterwards, header left out
    } const cases[] = {
        {tpl_,
         "velloran-catalogue: 2 files listed, 2 templates recorded, 6 prompts recorded, "
         "0 files skipped\n",
         "2\t" + a() + "\tAlpha templates\n1\t" + b() + "\tBeta \"quoted\"\n"},
        // Not a directory: the start of the names to read in tpl/, each under its own path.
        {tpl_ + "/B",
         "velloran-catalogue: 1 file listed, 1 template recorded, 2 prompts recorded, "
         "0 files skipped\n",
         "1\t" + b() + "\tBeta \"quoted\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.directory);
        const auto r = runIn({"import", c.directory});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(runIn({"templates"}).out,
                  "TEMPLATEID\tTEMPLATEFILE\tTEMPLATENAME\n" + c.templates);
    }
}

// A TEMPLATE-DIR that lists nothing: a typo, or a directory that cannot be read, stops before
// the catalogue is touched; a readable directory without template files empties it, with a
// warning (which --quiet leaves out).
TEST_F(CliTest, ImportOfNothingEmptiesTheCatalogueOnlyFromADirectory) {
    import();
    fs::create_directories(dir_.path() + "/none");
    fs::create_directories(dir_.path() + "/closed");
    fs::create_directories(dir_.path() + "/unsearchable");
    dir_.write("unsearchable/x.tpl", BTemplate);
    fs::permissions(dir_.path() + "/closed", fs::perms::none);
    fs::permissions(dir_.path() + "/unsearchable", fs::perms::owner_read);
    const std::string listing = runIn({"templates"}).out;
    const std::string prompts = test::readFile(cat_ + "/PROMPTS.sqlite");
    struct Case {
        std::string directory;
        std::string err;
        bool needsUser = false;  // root lists and searches any directory
    } const cases[] = {
        {dir_.path() + "/tlp", "velloran-catalogue: " + dir_.path() +
                                   "/tlp: no such directory, and no template file "
                                   "(*.tp*) begins with it; the catalogue is left as it was\n"},
        {tpl_ + "/C", "velloran-catalogue: " + tpl_ +
                          "/C: no such directory, and no template file (*.tp*) "
                          "begins with it; the catalogue is left as it was\n"},
        {dir_.path() + "/closed",
         "velloran-catalogue: cannot list " + dir_.path() +
             "/closed: Permission denied; the "
             "catalogue is left as it was\n",
         true},
        {dir_.path() + "/unsearchable",
         "velloran-catalogue: cannot list " + dir_.path() +
             "/unsearchable: Permission denied; "
             "the catalogue is left as it was\n",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.directory);
        if (c.needsUser && geteuid() == 0) {
            std::printf("(skipped %s when run as root)\n", c.directory.c_str());
            continue;
        }
        const auto r = runIn({"import", c.directory});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(runIn({"templates"}).out, listing);
        EXPECT_EQ(test::readFile(cat_ + "/PROMPTS.sqlite"), prompts);
    }
    fs::permissions(dir_.path() + "/closed", fs::perms::owner_all);
    fs::permissions(dir_.path() + "/unsearchable", fs::perms::owner_all);

    // Quiet, a stored import says nothing.
    auto r = runIn({"import", "--quiet", dir_.path() + "/none"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    import();
    r = runIn({"import", dir_.path() + "/none"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "velloran-catalogue: 0 files listed, 0 templates recorded, 0 prompts "
                     "recorded, 0 files skipped\n"
                     "velloran-catalogue: warning: " +
                         dir_.path() +
                         "/none holds no template "
                         "files (*.tp*); the catalogue is empty now\n");
    EXPECT_EQ(runIn({"templates"}).out, "TEMPLATEID\tTEMPLATEFILE\tTEMPLATENAME\n");
}

TEST_F(CliTest, EachSkippedFileIsNamedWithItsReasonUnlessQuiet) {
    dir_.write("tpl/empty.tpl", "");
    dir_.write("tpl/A.TPL", ATemplate);  // its path repeats a.tpl's in other letter case
    const std::string deep = tpl_ + "/" + std::string(120, 'd') + "/" + std::string(120, 'e');
    dir_.write(deep.substr(dir_.path().size() + 1) + "/long.tpl", BTemplate);
    dir_.write("tpl/locked.tpl", BTemplate);
    dir_.write("tpl/blank.tpl ", BTemplate);  // the catalogue would store it as blank.tpl
    const bool root = geteuid() == 0;
    fs::permissions(tpl_ + "/locked.tpl", root ? fs::perms::owner_all : fs::perms::none);

    const std::string prefix = "velloran-catalogue: " + tpl_ + "/";
    auto r = runIn({"import", tpl_});
    EXPECT_EQ(r.status, 0);
    std::string want = prefix +
                       "a.tpl: skipped, its path differs only in letter case from one "
                       "already recorded\n" +
                       prefix +
                       "blank.tpl : skipped, its name ends in a blank, which a path in the "
                       "catalogue cannot keep\n" +
                       prefix + "empty.tpl: skipped, it is empty\n";
    if (!root) want += prefix + "locked.tpl: skipped, it cannot be opened for reading\n";
    want += std::string("velloran-catalogue: 6 files listed, ") + (root ? "3" : "2") +
            " templates recorded, " + (root ? "8" : "6") + " prompts recorded, " +
            (root ? "3" : "4") + " files skipped\n";
    EXPECT_EQ(r.err, want);

    r = runIn({"import", "-q", deep});
    EXPECT_EQ(r.err, "");
    r = runIn({"import", deep});
    EXPECT_EQ(r.err, "velloran-catalogue: " + deep +
                         "/long.tpl: skipped, its path is longer "
                         "than 255 characters\n"
                         "velloran-catalogue: 1 file listed, 0 templates recorded, 0 prompts "
                         "recorded, 1 file skipped\n");
}

TEST_F(CliTest, TemplatesComeInFileKeyOrder) {
    import();
    const auto r = runIn({"templates"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // a.tpl comes first although its ID is 2: the listing follows the path without regard to
    // letter case, not the ID.
    EXPECT_EQ(r.out, "TEMPLATEID\tTEMPLATEFILE\tTEMPLATENAME\n"
                     "2\t" +
                         a() +
                         "\tAlpha templates\n"
                         "1\t" +
                         b() + "\tBeta \"quoted\"\n");
    // Naming tsv changes nothing, so it is the format used when none is given.
    EXPECT_EQ(runIn({"templates", "--format", "tsv"}).out, r.out);
}

TEST_F(CliTest, PromptsComeInTheOrderAsked) {
    import();
    // Without --order the rows come by symbol. Letter case is ignored, so %zeta (r1) and %Zeta
    // (r3) count as equal, and r1 was added first. By name, "Same", "same" and "Same" tie in the
    // same way and come as r1, r4, r5. The template orders sort by template ID first, then by
    // symbol or name.
    struct Case {
        std::vector<std::string> args;
        std::string rows;
    } const cases[] = {
        // Equal values in the ordering key come in the order they were added.
        {{"prompts"}, r5 + r2 + r6 + r1 + r3 + r4},
        {{"prompts", "--order", "symbol"}, r5 + r2 + r6 + r1 + r3 + r4},
        {{"prompts", "--order", "name"}, r2 + r6 + r1 + r4 + r5 + r3},
        {{"prompts", "--order", "template-symbol"}, r2 + r1 + r5 + r6 + r3 + r4},
        {{"prompts", "--order", "template-name"}, r2 + r1 + r6 + r4 + r5 + r3},
        {{"prompts", "--template", "2"}, r5 + r6 + r3 + r4},
        {{"prompts", "--template", "1", "--order", "name"}, r2 + r1},
        {{"prompts", "--order", "template-name", "--template", "2"}, r6 + r4 + r5 + r3},
        {{"prompts", "--template", "99"}, ""},
        {{"prompts", "--template", "-1"}, ""},
    };
    for (const auto& c : cases) {
        std::string trace;
        for (const auto& arg : c.args) trace += arg + " ";
        SCOPED_TRACE(trace);
        const auto r = runIn(c.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        // The header is printed even when no row matches, and an unknown template ID is an empty
        // listing, not an error.
        EXPECT_EQ(r.out, PromptsHeader + c.rows);
    }
}

TEST_F(CliTest, JsonLinesHaveNumbersAndEscapedStrings) {
    import();
    auto r = runIn({"templates", "--format", "jsonl"});
    EXPECT_EQ(r.status, 0);
    // The two ID and line columns are JSON numbers, without quotes; the quotes inside a name are
    // escaped with a backslash.
    EXPECT_EQ(r.out, "{\"TEMPLATEID\":2,\"TEMPLATEFILE\":\"" + a() +
                         "\",\"TEMPLATENAME\":\"Alpha templates\"}\n"
                         "{\"TEMPLATEID\":1,\"TEMPLATEFILE\":\"" +
                         b() + "\",\"TEMPLATENAME\":\"Beta \\\"quoted\\\"\"}\n");

    // Within template 2 the name order is "back...", "same", "Same", "Zeta"; the first row shows a
    // backslash and a tab escaped for JSON.
    r = runIn({"prompts", "--format", "jsonl", "--template", "2", "--order", "template-name"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "{\"TEMPLATEFILEID\":2,\"LINENUMBER\":5,\"PROMPTSYMBOL\":\"%Esc\","
                     "\"PROMPTNAME\":\"back\\\\ and\\ttab\",\"PROMPTTYPE\":\"TEXT\"}\n"
                     "{\"TEMPLATEFILEID\":2,\"LINENUMBER\":3,\"PROMPTSYMBOL\":\"%Zz\","
                     "\"PROMPTNAME\":\"same\",\"PROMPTTYPE\":\"DROP\"}\n"
                     "{\"TEMPLATEFILEID\":2,\"LINENUMBER\":4,\"PROMPTSYMBOL\":\"%Aa\","
                     "\"PROMPTNAME\":\"Same\",\"PROMPTTYPE\":\"SPIN\"}\n"
                     "{\"TEMPLATEFILEID\":2,\"LINENUMBER\":2,\"PROMPTSYMBOL\":\"%Zeta\","
                     "\"PROMPTNAME\":\"Zeta\",\"PROMPTTYPE\":\"TEXT\"}\n");
}

TEST_F(CliTest, NonAsciiTextIsPrintedAsUtf8) {
    // The template holds single-byte characters: E9 is é, which comes out as the two bytes C3 A9.
    // The literal is split before "e" because a hex escape takes in each hex digit that follows,
    // and "e" is one.
    dir_.write("tpl/B.tpl", "#TEMPLATE(C,'Caf\xE9')\n#PROMPT('Gr\xF6\xDF"
                            "e',TEXT),%G\n");
    // With a.tpl gone B.tpl is the one template left, so the listings have a single row each.
    std::filesystem::remove(tpl_ + "/a.tpl");
    import();
    EXPECT_EQ(runIn({"templates"}).out,
              "TEMPLATEID\tTEMPLATEFILE\tTEMPLATENAME\n1\t" + b() + "\tCaf\xC3\xA9\n");
    EXPECT_EQ(runIn({"prompts", "--format", "jsonl"}).out,
              "{\"TEMPLATEFILEID\":1,\"LINENUMBER\":2,\"PROMPTSYMBOL\":\"%G\","
              "\"PROMPTNAME\":\"Gr\xC3\xB6\xC3\x9F"
              "e\",\"PROMPTTYPE\":\"TEXT\"}\n");
}

TEST_F(CliTest, WorksInTheCurrentDirectoryWithoutMinusC) {
    // Started inside cat/ without -C, so the data files have to appear there and not in the
    // directory above.
    const auto r = runCli({"import", tpl_}, cat_);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(cat_ + "/TEMPLATE.sqlite"));
    EXPECT_FALSE(fs::exists(dir_.path() + "/TEMPLATE.sqlite"));
    // -C takes a relative directory from where the program starts.
    EXPECT_EQ(run({"-C", "cat", "prompts", "--template", "1"}).out, PromptsHeader + r2 + r1);

    // Just a failure with some message is asked for here, since its exact wording is not this
    // test's matter.
    const auto missing = run({"-C", dir_.path() + "/nowhere", "templates"});
    EXPECT_NE(missing.status, 0);
    EXPECT_NE(missing.err, "");
}

TEST_F(CliTest, UsageErrorsSayWhatIsWrongInOneLine) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    } const cases[] = {
        {{}, "no command given"},
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"templates", "--bogus"}, "unknown option '--bogus'"},
        {{"templates", "extra"}, "unexpected argument 'extra'"},
        {{"templates", "--format", "xml"}, "unknown format 'xml' (tsv or jsonl)"},
        {{"templates", "--format=xml"}, "unknown format 'xml' (tsv or jsonl)"},
        {{"templates", "--format"}, "option --format needs a value"},
        {{"templates", "--order", "name"}, "option --order does not go with this command"},
        {{"templates", "--full"}, "option --full does not go with this command"},
        {{"import", "--full=yes", "tpl"}, "option --full takes no value"},
        {{"--format", "tsv", "templates"},
         "option --format does not go with no command; name the command first"},
        {{"prompts", "--order", "size"},
         "unknown order 'size' (symbol, name, template-symbol or template-name)"},
        {{"prompts", "--order"}, "option --order needs a value"},
        {{"prompts", "--template", "abc"}, "template ID must be a whole number, not 'abc'"},
        {{"prompts", "--template=1x"}, "template ID must be a whole number, not '1x'"},
        {{"prompts", "--template", ""}, "template ID must be a whole number, not ''"},
        {{"prompts", "--template", "99999999999"},
         "template ID must be a whole number, not '99999999999'"},
        {{"--rebuild-keys=yes", "prompts"}, "option --rebuild-keys takes no value"},
        {{"import"}, "import needs a TEMPLATE-DIR"},
        {{"import", "a", "b"}, "import takes one TEMPLATE-DIR, not 2"},
        {{"import", "-x"}, "unknown option '-x'"},
        {{"-C"}, "option -C needs a value"},
        {{"-C", "", "templates"}, "option -C needs a directory"},
        {{"-C", "cat"}, "no command given"},
    };
    for (const auto& c : cases) {
        std::string trace;
        for (const auto& arg : c.args) trace += "[" + arg + "] ";
        SCOPED_TRACE(trace);
        const auto r = run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "velloran-catalogue: " + c.error + "\nTry 'velloran-catalogue --help'.\n");
    }
    // A usage error touches no data file.
    EXPECT_FALSE(fs::exists(dir_.path() + "/TEMPLATE.sqlite"));
    EXPECT_FALSE(fs::exists(dir_.path() + "/PROMPTS.sqlite"));
    EXPECT_FALSE(fs::exists(cat_ + "/PROMPTS.sqlite"));
}

TEST_F(CliTest, OptionsTakeTheirValueEitherWay) {
    import();
    // The rows of template 1 by name: "Alpha" (r2) before "Same" (r1).
    const std::string byTemplate = PromptsHeader + r2 + r1;
    // One request in four spellings: the value apart, joined with "=", or joined directly to -C;
    // -C before or after the command; and a closing "--" with nothing behind it.
    const std::vector<std::string> same[] = {
        {"-C", "cat", "prompts", "--template", "1", "--order", "template-name"},
        {"-Ccat", "prompts", "--template=1", "--order=template-name"},
        {"prompts", "-C", "cat", "--order=template-name", "--template", "1"},
        {"-Ccat", "--rebuild-keys", "--quiet", "prompts", "--template=1", "--order=template-name",
         "--"},
    };
    for (const auto& args : same) {
        SCOPED_TRACE(args[1]);
        const auto r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, byTemplate);
    }
    EXPECT_EQ(run({"-Ccat", "templates", "--format=jsonl"}).out,
              run({"-C", "cat", "templates", "--format", "jsonl"}).out);
    // After "--" everything is an operand: a template directory whose name begins with '-'.
    fs::create_directories(dir_.path() + "/-tpl");
    dir_.write("-tpl/B.tpl", BTemplate);
    // The relative path is taken from cat/, since -C takes effect before the operand is used. It
    // is recorded as given, as the next listing shows.
    const auto r = run({"-Ccat", "import", "--", "../-tpl"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(run({"-C", "cat", "templates"}).out, "TEMPLATEID\tTEMPLATEFILE\tTEMPLATENAME\n"
                                                   "1\t../-tpl/B.tpl\tBeta \"quoted\"\n");
    const auto dash = run({"-Ccat", "import", "--", "-tpl"});  // from cat/, where it is not
    // Status 1 and not 2: after "--" the word is taken as a directory that does not exist, not as
    // an unknown option.
    EXPECT_EQ(dash.status, 1);
    EXPECT_NE(dash.err.find("-tpl: no such directory"), std::string::npos) << dash.err;
}

TEST_F(CliTest, HelpAndVersionExitWithZeroOrFailTheirWrite) {
    // The third form asks for help after a command, which must then not run.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"-h"}, {"prompts", "--help"}}) {
        const auto r = run(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find("Usage: velloran-catalogue"), std::string::npos) << r.out;
        EXPECT_EQ(r.err, "");
    }
    const auto r = run({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.starts_with("velloran-catalogue ")) << r.out;
    EXPECT_EQ(r.err, "");
    // Neither help nor version may create or open a catalogue; the program ran in this directory.
    EXPECT_FALSE(fs::exists(dir_.path() + "/PROMPTS.sqlite"));

    for (const char* option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        // On Linux /dev/full takes no data: each write to it fails for lack of space. A text that
        // could not be written must not end with status 0.
        const auto full = runCli({option}, dir_.path(), "/dev/full");
        EXPECT_EQ(full.status, 1);
        EXPECT_EQ(full.err, "velloran-catalogue: cannot write to standard output: No space left "
                            "on device\n");
    }
}

TEST_F(CliTest, GarbageDataFileEndsWithInvalidFile) {
    import();
    dir_.write("cat/PROMPTS.sqlite", "not a database, just some text that fills a page or so\n");
    setError(error::NotADataFile);
    const std::string description = errorDescription();
    const std::string path = cat_ + "/PROMPTS.sqlite";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"prompts"}, {"templates"}, {"import", tpl_}, {"export"}}) {
        SCOPED_TRACE(args.front());
        const auto r = runIn(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        // No "Press OK" and no halt text: the desktop program's words for its message box.
        EXPECT_EQ(r.err,
                  "velloran-catalogue: " + path + ": Invalid File: Error: (" + description +
                      ") accessing PROMPTS.sqlite.\n"
                      "velloran-catalogue: move " +
                      path +
                      " aside and run "
                      "'velloran-catalogue import TEMPLATE-DIR' to make the catalogue anew\n");
    }
    EXPECT_EQ(test::readFile(cat_ + "/PROMPTS.sqlite"),
              "not a database, just some text that fills a page or so\n");
}

TEST_F(CliTest, ListingWithoutACatalogueSaysSoAndCreatesNothing) {
    const std::string none = "velloran-catalogue: no catalogue in " + cat_ +
                             "; run 'velloran-catalogue import TEMPLATE-DIR' first\n";
    // The last command names an output file inside cat/, so the check for an empty directory also
    // shows that no document was begun.
    const std::vector<std::string> commands[] = {{"templates"},
                                                 {"prompts", "--order", "name"},
                                                 {"export"},
                                                 {"export", "--output", cat_ + "/doc.html"}};
    for (const auto& args : commands) {
        SCOPED_TRACE(args.back());
        const auto r = runIn(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, none);
        // Opening a missing SQLite file for writing would create it, so a listing has to find out
        // beforehand that there is no catalogue.
        EXPECT_TRUE(fs::is_empty(cat_));
    }
    // Half a catalogue is not filled up with an empty file either.
    import();
    // Just one of the two data files is removed. This gets a message of its own, as there is a
    // catalogue but half of it is gone.
    fs::remove(cat_ + "/TEMPLATE.sqlite");
    const auto r = runIn({"prompts"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "velloran-catalogue: " + cat_ +
                  "/TEMPLATE.sqlite: missing, the catalogue is "
                  "incomplete; run 'velloran-catalogue import TEMPLATE-DIR' to make it anew\n");
    EXPECT_FALSE(fs::exists(cat_ + "/TEMPLATE.sqlite"));
}

TEST_F(CliTest, ADirectoryTooLongForSqliteIsNamedAsSuch) {
    // A directory whose data files' paths are just short enough, and one a byte longer.
    const std::size_t fits = 491 - std::string("/TEMPLATE.sqlite").size();
    // "/TEMPLATE.sqlite" has 16 bytes, so the directory may have 491 - 16 = 475. The path is
    // filled up with names of 100 letters, which file systems accept, until at most 101 bytes are
    // left for the last name.
    std::string path = dir_.path() + "/";
    while (path.size() + 101 < fits) path += std::string(100, 'x') + "/";
    const std::string shortEnough = path + std::string(fits - path.size(), 'y');
    // One byte more gives a directory of 476 bytes and a data file path of 492, the number the
    // message names.
    const std::string tooLong = shortEnough + "z";
    fs::create_directories(shortEnough);
    // Import and listing both have to work at the very limit, so the check may not refuse a path
    // that SQLite can still open.
    auto r = run({"-C", shortEnough, "import", tpl_});
    EXPECT_EQ(r.status, 0) << r.err;
    r = run({"-C", shortEnough, "templates"});
    EXPECT_EQ(r.status, 0) << r.err;

    fs::create_directories(tooLong);
    for (const auto& command : {"import", "templates"}) {
        SCOPED_TRACE(command);
        r = std::string(command) == "import" ? run({"-C", tooLong, "import", tpl_})
                                             : run({"-C", tooLong, "templates"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err,
                  "velloran-catalogue: " + tooLong +
                      "/TEMPLATE.sqlite: the path is too "
                      "long for SQLite (492 bytes; a data file's path may have at most 491); "
                      "work in a directory with a shorter path\n");
        // The length is checked before a data file is made, so the directory is left empty.
        EXPECT_TRUE(fs::is_empty(tooLong));
    }
}

TEST_F(CliTest, MissingKeyIsRebuiltOnlyWhenAsked) {
    import();
    ASSERT_EQ(test::execOn(cat_ + "/PROMPTS.sqlite", "DROP INDEX \"PRO:PROMPTNAMEKEY\""), 0);
    const std::string question = "velloran-catalogue: " + cat_ +
                                 "/PROMPTS.sqlite: Invalid Key: PROMPTS.sqlite key file is "
                                 "invalid.  Do you want to rebuild the key?\n";

    auto r = runIn({"prompts", "--order", "name"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, question + "velloran-catalogue: Answered No (run again with --rebuild-keys to "
                                "answer Yes).\n");
    EXPECT_FALSE(test::catalogueIsSound(cat_)) << "the answer No leaves the file alone";

    r = runIn({"--rebuild-keys", "prompts", "--order", "name"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, PromptsHeader + r2 + r6 + r1 + r4 + r5 + r3);
    EXPECT_TRUE(r.err.starts_with(question)) << r.err;
    EXPECT_EQ(r.err.find("Invalid Key!"), std::string::npos) << r.err;
    EXPECT_TRUE(test::catalogueIsSound(cat_));

    // Rebuilt for good: the next run asks nothing.
    r = runIn({"prompts", "--order", "name"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

// Another program's lock is waited for ten seconds, once, whatever its kind, and then named:
// a browse window's hold keeps an import out, an SQLite write lock keeps the import's
// transaction from beginning, an exclusive lock keeps a listing from reading.
TEST_F(CliTest, AnotherProgramsLockIsWaitedForTenSecondsThenNamed) {
    const std::string held = cat_, written = dir_.file("written"), locked = dir_.file("locked");
    for (const auto& cat : {held, written, locked}) {
        fs::create_directories(cat);
        ASSERT_EQ(runCli({"-C", cat, "import", tpl_}, cat).status, 0);
    }
    // As a browse window of the desktop program holds the files.
    test::LockHolder browse(held + "/PROMPTS.sqlite", open_mode::Default);
    ASSERT_EQ(browse.acquired(), 0);
    auto lockWith = [](const std::string& cat, const char* begin) {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open((cat + "/PROMPTS.sqlite").c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, begin, nullptr, nullptr, nullptr), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, "SELECT count(*) FROM PROMPTS", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        return db;
    };
    sqlite3* writer = lockWith(written, "BEGIN IMMEDIATE");
    sqlite3* exclusive = lockWith(locked, "BEGIN EXCLUSIVE");

    test::CliProcess importHeld({"-C", held, "import", tpl_}, dir_.path());
    test::CliProcess importWritten({"-C", written, "import", tpl_}, dir_.path());
    test::CliProcess listLocked({"-C", locked, "prompts"}, dir_.path());
    const auto limit = std::chrono::seconds(60);
    const auto rHeld = importHeld.wait(limit);
    const auto rWritten = importWritten.wait(limit);
    const auto rLocked = listLocked.wait(limit);
    sqlite3_close(writer);
    sqlite3_close(exclusive);

    setError(error::FileLocked);
    const std::string busy = errorDescription();
    auto namedAfterTheWait = [&busy](const std::string& cat) {
        const std::string path = cat + "/PROMPTS.sqlite";
        return "velloran-catalogue: " + path +
               ": File Access Error: File (PROMPTS.sqlite) could not be opened.  Error: " + busy +
               ".\nvelloran-catalogue: another program held " + path +
               " through the ten-second wait; run again once it has let go (a Velloran browse "
               "window keeps imports out until it is closed)\n";
    };
    // Nothing was listed before the transaction failed to begin, so nothing is counted.
    const std::string notStored =
        "velloran-catalogue: the import was not stored, the old catalogue stays: " + busy + "\n";
    for (const auto& [r, err] : {std::pair{&rHeld, namedAfterTheWait(held)},
                                 {&rWritten, notStored},
                                 {&rLocked, namedAfterTheWait(locked)}}) {
        EXPECT_EQ(r->status, 1) << *r;
        EXPECT_EQ(r->out, "");
        EXPECT_EQ(r->err, err);
        EXPECT_GE(r->seconds, 9.5) << *r;
        EXPECT_LT(r->seconds, 19.0) << "waited twice: " << *r;
    }
    for (const auto& cat : {held, written}) EXPECT_TRUE(test::catalogueIsSound(cat));
}

TEST_F(CliTest, ImportOnATerminalShowsProgress) {
    const auto [err, status] = runOnTerminal({"-C", cat_, "import", tpl_}, "xterm");
    EXPECT_EQ(status, 0);
    EXPECT_NE(err.find("100%"), std::string::npos) << err;
    EXPECT_NE(err.find("Processing: a.tpl"), std::string::npos) << err;
    // The carriage return and the escape sequence go back to the start of the line and clear it.
    // Without them the summary would be written over the remains of the bar.
    EXPECT_NE(err.find("\r\x1b[Kvelloran-catalogue: 2 files listed"), std::string::npos) << err;
}

// Many files: the bar is drawn a few times a second at most, its value never goes down, and
// it is cleared before anything else is written; a dumb terminal and --quiet get no bar.
TEST_F(CliTest, ProgressBarIsCalmAndOnlyWhereItCanBeDrawn) {
    constexpr int Files = 600;
    for (int i = 0; i < Files; ++i) {
        dir_.write("tpl/many" + std::to_string(i) + ".tpl",
                   "#TEMPLATE(M,'Many')\n#PROMPT('Prompt',TEXT),%P\n");
    }
    const auto started = std::chrono::steady_clock::now();
    const auto [err, status] = runOnTerminal({"-C", cat_, "import", tpl_}, "xterm");
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(status, 0);
    const auto percents = drawnPercents(err);
    ASSERT_FALSE(percents.empty()) << err;
    // One draw as the bar appears, one at 100%, and five a second in between.
    EXPECT_LE(static_cast<double>(percents.size()), 3 + 5 * seconds)
        << percents.size() << " draws in " << seconds << " s";
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << err;
    EXPECT_EQ(percents.back(), 100);

    const std::string summary = "velloran-catalogue: " + std::to_string(Files + 2) +
                                " files listed, " + std::to_string(Files + 2) +
                                " templates recorded, " + std::to_string(Files + 6) +
                                " prompts recorded, 0 files skipped\r\n";
    // A dumb terminal, or one that names no kind (TERM unset), gets the line without a bar;
    // --quiet, nothing at all.
    struct Case {
        std::vector<std::string> args;
        std::string term;  // empty: TERM unset
        std::string err;
    } const cases[] = {
        {{"-C", cat_, "import", tpl_}, "dumb", summary},
        {{"-C", cat_, "import", tpl_}, "", summary},
        {{"-C", cat_, "import", "--quiet", tpl_}, "xterm", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.term.empty() ? "TERM unset" : c.term);
        const auto [plain, code] = runOnTerminal(c.args, c.term);
        EXPECT_EQ(code, 0);
        EXPECT_EQ(plain, c.err);
    }
}

}  // namespace
}  // namespace velloran
