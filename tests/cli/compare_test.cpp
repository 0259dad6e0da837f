// velloran-catalogue diff and check, run as a subprocess over catalogues that the program
// itself imports from small template directories: what they report, and their exit statuses.
#include <dirent.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/cli_process.h"
#include "support/fifo_reader.h"
#include "support/store_check.h"
#include "support/temp_dir.h"

namespace velloran {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;  // template file name -> content

// Columns 4 to 6 hold the side the command runs in, the last three the OTHER-DIR. An added row
// leaves the first group empty and a removed row the second, so every row keeps nine tab-separated
// fields.
const std::string DiffHeader = "CHANGE\tTEMPLATEFILE\tPROMPTSYMBOL\tLINENUMBER\tPROMPTNAME\t"
                               "PROMPTTYPE\tOTHERLINENUMBER\tOTHERPROMPTNAME\tOTHERPROMPTTYPE\n";
// Stands alone in the expected output when nothing is found; the JSON Lines cases expect no
// header.
const std::string CheckHeader =
    "CHECK\tTEMPLATEFILEID\tTEMPLATEFILE\tLINENUMBER\tPROMPTSYMBOL\tPROMPTNAME\tPROMPTTYPE\n";

// GoogleTest builds a new fixture for each test, so directory names need to differ only within one
// test.
class CompareTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test tries to start a program
    // without a path.
    void SetUp() override {
        ASSERT_FALSE(test::cliPath().empty()) << "VELLORAN_CLI must name velloran-catalogue";
    }

    // Imports `files` into the catalogue of a new directory `name` (templates in name/tpl).
    std::string catalogue(const std::string& name, const Files& files) {
        const std::string cat = dir_.path() + "/" + name;
        fs::create_directories(cat + "/tpl");
        for (const auto& [file, content] : files) dir_.write(name + "/tpl/" + file, content);
        // Importing from inside the catalogue with a relative directory makes the recorded paths
        // tpl/a.tpl and so on, which the check rows expect whatever the temporary directory is
        // called.
        const auto r = test::runCli({"-q", "import", "tpl"}, cat);
        // ASSERT_EQ would not compile in a function that returns a value, so a failed import is
        // recorded and the test goes on with the path.
        EXPECT_EQ(r.status, 0) << r;
        return cat;
    }
    test::CliResult run(const std::vector<std::string>& args, const std::string& cwd) {
        return test::runCli(args, cwd);
    }

    test::TempDir dir_;
};

const std::string A = "#TEMPLATE(A,'Alpha')\n"
                      "#PROMPT('Same',TEXT),%zeta\n"
                      "#PROMPT('Alpha',CHECK),%Alpha\n"
                      "#PROMPT('tab\there',TEXT),%Tab\n";

TEST_F(CompareTest, DiffMatchesByFileNameAndSymbolAndListsWhatDiffers) {
    struct Case {
        const char* what;
        Files mine, other;
        std::vector<std::string> extra;  // after the OTHER-DIR
        std::string out;
        // 0 when no row follows the header, 1 when at least one difference is listed.
        int status;
    };
    const std::vector<Case> cases{
        {"the same prompts, letter case of file name and symbol aside, numbered otherwise",
         {{"a.tpl", A}},
         {{"0.tpl", "#TEMPLATE(Z,'z')\n"},
          {"A.TPL", "#TEMPLATE(A,'Alpha')\n#PROMPT('Same',TEXT),%ZETA\n"
                    "#PROMPT('Alpha',CHECK),%alpha\n#PROMPT('tab\there',TEXT),%Tab\n"}},
         {},
         DiffHeader,
         0},
        {"text, type and line changed; prompts and a whole template added and removed",
         {{"a.tpl", A}, {"gone.tpl", "#TEMPLATE(G,'g')\n#PROMPT('g',TEXT),%g\n"}},
         {{"a.tpl", "#TEMPLATE(A,'Alpha')\n"
                    "#PROMPT('Same',DROP),%zeta\n"
                    "#PROMPT('new',TEXT),%Beta\n"
                    "\n"
                    "#PROMPT('tab\there',TEXT),%Tab\n"},
          {"new.tpl", "#TEMPLATE(N,'n')\n#PROMPT('n',SPIN),%n\n"}},
         {},
         DiffHeader + "removed\ta.tpl\t%Alpha\t3\tAlpha\tCHECK\t\t\t\n"
                      "added\ta.tpl\t%Beta\t\t\t\t3\tnew\tTEXT\n"
                      "changed\ta.tpl\t%Tab\t4\ttab\\there\tTEXT\t5\ttab\\there\tTEXT\n"
                      "changed\ta.tpl\t%zeta\t2\tSame\tTEXT\t2\tSame\tDROP\n"
                      "removed\tgone.tpl\t%g\t2\tg\tTEXT\t\t\t\n"
                      "added\tnew.tpl\t%n\t\t\t\t2\tn\tSPIN\n",
         1},
        {"JSON Lines: an absent side is null",
         {{"a.tpl", A}},
         {{"a.tpl", "#TEMPLATE(A,'Alpha')\n#PROMPT('Same',TEXT),%zeta\n"
                    "#PROMPT('Alpha!',CHECK),%Alpha\n"}},
         {"--format", "jsonl"},
         "{\"CHANGE\":\"changed\",\"TEMPLATEFILE\":\"a.tpl\",\"PROMPTSYMBOL\":\"%Alpha\","
         "\"LINENUMBER\":3,\"PROMPTNAME\":\"Alpha\",\"PROMPTTYPE\":\"CHECK\","
         "\"OTHERLINENUMBER\":3,\"OTHERPROMPTNAME\":\"Alpha!\",\"OTHERPROMPTTYPE\":\"CHECK\"}\n"
         "{\"CHANGE\":\"removed\",\"TEMPLATEFILE\":\"a.tpl\",\"PROMPTSYMBOL\":\"%Tab\","
         "\"LINENUMBER\":4,\"PROMPTNAME\":\"tab\\there\",\"PROMPTTYPE\":\"TEXT\","
         "\"OTHERLINENUMBER\":null,\"OTHERPROMPTNAME\":null,\"OTHERPROMPTTYPE\":null}\n",
         1},
    };
    // Gives each case its own pair of directories, such as mine0 and other0; in a shared one the
    // templates of an earlier case would be imported again.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string tag = std::to_string(n++);
        const auto mine = catalogue("mine" + tag, c.mine);
        catalogue("other" + tag, c.other);
        // The other path is resolved after -C has moved into mine, hence the ../ although the
        // process starts in the directory above.
        std::vector<std::string> args{"-C", mine, "diff", "../other" + tag};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const auto r = run(args, dir_.path());
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, c.status) << r;
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(CompareTest, CheckFindsClashingTypesAndFullFields) {
    // 1 + 126 = 127 characters, the longest symbol that is not reported; the next one reaches 128.
    const std::string sym127 = "%" + std::string(126, 's');
    const std::string sym128 = "%" + std::string(127, 's');
    std::string e127, e128;
    // 127 characters take 254 bytes, so a width counted in bytes would wrongly report this text in
    // the first case.
    for (int i = 0; i < 127; ++i) e127 += "\xC3\xA9";  // é: two bytes, one character
    e128 = e127 + "\xC3\xA9";
    struct Case {
        const char* what;
        Files files;
        std::string out;
        int status;
    };
    // In the second case e128 + "zz" has 130 characters and comes back as the first 128, while
    // e127 + "x" has exactly 128 and is reported although nothing was lost.
    const std::vector<Case> cases{
        {"one type per symbol, letter case aside; fields short of their width",
         {{"a.tpl",
           "#TEMPLATE(A,'a')\n#PROMPT('" + e127 + "',TEXT),%x\n#PROMPT('y',TEXT)," + sym127 + "\n"},
          {"b.tpl", "#TEMPLATE(B,'b')\n#PROMPT('x',text),%X\n"}},
         CheckHeader,
         0},
        {"a symbol with two types; a symbol and a text at their fields' width or beyond",
         {{"a.tpl", "#TEMPLATE(A,'a')\n#PROMPT('x',TEXT),%x\n#PROMPT('" + e128 + "zz',TEXT),%t\n" +
                        "#PROMPT('y',TEXT)," + sym128 + "\n"},
          {"b.tpl", "#TEMPLATE(B,'b')\n#PROMPT('" + e127 + "x',CHECK),%X\n"}},
         CheckHeader + "symbol-cut\t1\ttpl/a.tpl\t4\t" + sym128 + "\ty\tTEXT\n" +
             "text-cut\t1\ttpl/a.tpl\t3\t%t\t" + e128 + "\tTEXT\n" +
             "types-differ\t1\ttpl/a.tpl\t2\t%x\tx\tTEXT\n" +
             "types-differ\t2\ttpl/b.tpl\t2\t%X\t" + e127 + "x\tCHECK\n" +
             "text-cut\t2\ttpl/b.tpl\t2\t%X\t" + e127 + "x\tCHECK\n",
         1},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto cat = catalogue("check" + std::to_string(n++), c.files);
        const auto r = run({"check"}, cat);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, c.status) << r;
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(CompareTest, CheckWritesJsonLines) {
    const auto cat = catalogue("cat", {{"a.tpl", "#TEMPLATE(A,'a')\n#PROMPT('x',TEXT),%x\n"},
                                       {"b.tpl", "#TEMPLATE(B,'b')\n#PROMPT('y',DROP),%x\n"}});
    // The joined spelling of the option; the diff test passes the format as a separate argument.
    const auto r = run({"check", "--format=jsonl"}, cat);
    // Both prompts of the clashing symbol are listed, and the template and line numbers are bare
    // JSON numbers, not strings.
    EXPECT_EQ(r.out, "{\"CHECK\":\"types-differ\",\"TEMPLATEFILEID\":1,\"TEMPLATEFILE\":"
                     "\"tpl/a.tpl\",\"LINENUMBER\":2,\"PROMPTSYMBOL\":\"%x\",\"PROMPTNAME\":\"x\","
                     "\"PROMPTTYPE\":\"TEXT\"}\n"
                     "{\"CHECK\":\"types-differ\",\"TEMPLATEFILEID\":2,\"TEMPLATEFILE\":"
                     "\"tpl/b.tpl\",\"LINENUMBER\":2,\"PROMPTSYMBOL\":\"%x\",\"PROMPTNAME\":\"y\","
                     "\"PROMPTTYPE\":\"DROP\"}\n");
    EXPECT_EQ(r.status, 1) << r;
}

// `count` prompts %S00000 ... in one template, each with the text and line given.
std::string manyPrompts(const std::string& name, int count, const std::string& text = "p") {
    std::string out = "#TEMPLATE(" + name + ",'" + name + "')\n";
    char symbol[16];
    for (int i = 0; i < count; ++i) {
        std::snprintf(symbol, sizeof symbol, "%%S%05d", i);
        out += "#PROMPT('" + text + "',TEXT)," + symbol + "\n";
    }
    return out;
}

// A failed read ends the list: no row after it, since what the side still held is unknown,
// and a message that names the side and the reason. Either side's record holds a blob, as
// another SQLite program may have stored it.
TEST_F(CompareTest, DiffStopsAtTheFirstReadFailureOfEitherSide) {
    // The two differ in one prompt of b.tpl before the damaged one, and in one of d.tpl after
    // it; c.tpl is the same on both sides.
    const Files files{{"b.tpl", manyPrompts("B", 50)},
                      {"c.tpl", manyPrompts("C", 500)},
                      {"d.tpl", manyPrompts("D", 50)}};
    Files changed = files;
    changed["b.tpl"] = manyPrompts("B", 50, "changed");
    changed["d.tpl"] = manyPrompts("D", 49);
    struct Case {
        const char* side;
        bool damageMine;
    };
    const Case cases[] = {{"this", true}, {"the other", false}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.side);
        const std::string tag = std::to_string(n++);
        const auto mine = catalogue("mine" + tag, files);
        const auto other = catalogue("other" + tag, changed);
        // The 300th record is a prompt of c.tpl, the second template read; its text is no key,
        // so the record keeps its place in the order and the read fails there.
        const std::string damaged = (c.damageMine ? mine : other) + "/PROMPTS.sqlite";
        const std::string record =
            test::queryOn(damaged, "SELECT rowid FROM PROMPTS ORDER BY rowid LIMIT 1 OFFSET 299");
        ASSERT_EQ(test::execOn(damaged, "UPDATE PROMPTS SET PROMPTNAME = CAST(PROMPTNAME AS BLOB) "
                                        "WHERE rowid = " +
                                            record),
                  0);
        const auto r = run({"diff", other}, mine);
        EXPECT_EQ(r.status, 2) << r;
        std::string rows;
        for (int i = 0; i < 50; ++i) {
            char line[128];
            std::snprintf(line, sizeof line,
                          "changed\tb.tpl\t%%S%05d\t%d\tp\tTEXT\t%d\tchanged\tTEXT\n", i, i + 2,
                          i + 2);
            rows += line;
        }
        EXPECT_EQ(r.out, DiffHeader + rows) << "only the differences before the damaged record";
        EXPECT_EQ(r.err, "velloran-catalogue: diff stopped: reading " + std::string(c.side) +
                             " catalogue (" + (c.damageMine ? mine : other) +
                             ") failed: PROMPTS.sqlite is damaged: record " + record +
                             " holds a blob in PROMPTNAME, a text column (11)\n");
    }
}

// The process that reads the other catalogue dies while it sends: killed for real, while it
// waits on a full pipe because this side's output is not read.
TEST_F(CompareTest, DiffStopsWhenTheOtherSidesProcessIsKilled) {
    const auto mine = catalogue("mine", {{"z.tpl", manyPrompts("Z", 10)}});
    const auto other = catalogue("other", {{"a.tpl", manyPrompts("A", 20000)}});
    test::FifoReader out(dir_.path() + "/out.fifo");
    test::CliSetup setup;
    setup.stdoutPath = out.path();
    test::CliProcess process({"diff", other}, mine, setup);
    ASSERT_TRUE(out.waitReadable(std::chrono::seconds(30))) << "diff wrote nothing";
    // The child is the one process whose parent is diff.
    pid_t child = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string pid, name, state;
        pid_t parent = 0;
        if (stat >> pid >> name >> state >> parent && parent == process.pid())
            child = std::stoi(pid);
    }
    ASSERT_NE(child, 0) << "no child process of diff";
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    test::CliResult r;
    const std::string written = out.drainUntilEnd(process, std::chrono::seconds(60), r);
    EXPECT_EQ(r.status, 2) << r;
    EXPECT_EQ(r.err, "velloran-catalogue: diff stopped: reading the other catalogue (" + other +
                         ") failed: the process reading it was killed by signal 9 (Killed)\n");
    ASSERT_EQ(written.substr(0, DiffHeader.size()), DiffHeader);
    EXPECT_EQ(written.find("removed"), std::string::npos) << "a false row after the failure";
    EXPECT_NE(written.find("added\ta.tpl\t%S00000\t"), std::string::npos);
    EXPECT_EQ(written.find("added\ta.tpl\t%S19999\t"), std::string::npos);
}

// Trouble is status 2, apart from status 1 for what was found, and prints no rows.
TEST_F(CompareTest, TroubleAndUsageErrorsExitWithTwo) {
    const auto cat = catalogue("cat", {{"a.tpl", A}});
    // An existing directory without a catalogue and a missing one give different messages, so both
    // are needed.
    fs::create_directories(dir_.path() + "/empty");
    struct Case {
        std::vector<std::string> args;
        std::string cwd;
        std::string err;  // the start of the first line on stderr
    };
    // The third case lacks both catalogues, since cat does not exist below empty, and expects the
    // message about the program's own one. In the last, comparing a catalogue with itself would
    // give status 0 if the format were accepted.
    const std::vector<Case> cases{
        {{"diff", "../empty"}, cat, "velloran-catalogue: no catalogue in "},
        {{"diff", "../missing"}, cat, "velloran-catalogue: cannot compare with ../missing: "},
        {{"diff", "cat"}, dir_.path() + "/empty", "velloran-catalogue: no catalogue in "},
        {{"check"}, dir_.path() + "/empty", "velloran-catalogue: no catalogue in "},
        {{"diff"}, cat, "velloran-catalogue: diff needs an OTHER-DIR"},
        {{"diff", "a", "b"}, cat, "velloran-catalogue: diff takes one OTHER-DIR, not 2"},
        {{"check", "x"}, cat, "velloran-catalogue: unexpected argument 'x'"},
        {{"check", "--order", "name"}, cat, "velloran-catalogue: option --order does not go"},
        {{"diff", ".", "--format", "html"}, cat, "velloran-catalogue: unknown format 'html'"},
    };
    for (const auto& c : cases) {
        // Reads args[0] unchecked, so each case must name a command.
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        const auto r = run(c.args, c.cwd);
        EXPECT_EQ(r.status, 2) << r;
        EXPECT_EQ(r.out, "");
        // Compares only the beginning, since the rest may hold paths or system texts; a shorter
        // stderr fails the comparison without throwing.
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
    }
    // Checked after the loop, when both diff and check have run in this directory: a failed lookup
    // must not leave new database files behind.
    EXPECT_TRUE(fs::is_empty(dir_.path() + "/empty")) << "nothing is created";
}

}  // namespace
}  // namespace velloran
