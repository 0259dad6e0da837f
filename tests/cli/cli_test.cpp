// Runs velloran-catalogue as a subprocess (its path comes from VELLORAN_CLI) and checks its
// output, exit status and the data files it leaves.
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/warnings.h"
#include "platform/error.h"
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

std::string cliPath() {
    const char* path = std::getenv("VELLORAN_CLI");
    return path != nullptr ? path : "";
}

// Runs the program in `cwd` with `args`; stdout and stderr go to files in `scratch`.
Result runCli(const std::vector<std::string>& args, const std::string& cwd,
              const std::string& scratch) {
    const std::string outPath = scratch + "/stdout";
    const std::string errPath = scratch + "/stderr";
    const std::string program = cliPath();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(cwd.c_str()) != 0) {
            _exit(127);
        }
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    Result result;
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return result;
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    result.out = test::readFile(outPath);
    result.err = test::readFile(errPath);
    return result;
}

// The fixture templates. B.tpl is read first (byte order) and gets number 1, but a.tpl comes
// first in file-key order, which ignores letter case.
constexpr const char* BTemplate =
    "#TEMPLATE(B,'Beta \"quoted\"')\n"
    "#PROMPT('Same',TEXT),%zeta\n"
    "#PROMPT('Alpha',CHECK),%Alpha\n";
constexpr const char* ATemplate =
    "#TEMPLATE(A,'Alpha templates')\n"
    "#PROMPT('Zeta',TEXT),%Zeta\n"
    "#PROMPT('same',DROP),%Zz\n"
    "#PROMPT('Same',SPIN),%Aa\n"
    "#PROMPT('back\\ and\ttab',TEXT),%Esc\n";

class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(cliPath().empty()) << "VELLORAN_CLI must name the velloran-catalogue binary";
        fs::create_directories(tpl_);
        fs::create_directories(cat_);
        dir_.write("tpl/B.tpl", BTemplate);
        dir_.write("tpl/a.tpl", ATemplate);
        fs::create_directories(scratch_);
    }

    // Runs in the temporary directory itself.
    Result run(const std::vector<std::string>& args) { return runCli(args, dir_.path(), scratch_); }
    // Runs with the catalogue in cat/.
    Result runIn(std::vector<std::string> args) {
        args.insert(args.begin(), {"-C", cat_});
        return run(args);
    }
    void import() {
        const auto r = runIn({"import", tpl_});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    std::string a() const { return tpl_ + "/a.tpl"; }
    std::string b() const { return tpl_ + "/B.tpl"; }

    TempDir dir_;
    const std::string tpl_ = dir_.path() + "/tpl";  // no trailing separator
    const std::string cat_ = dir_.path() + "/cat";
    const std::string scratch_ = dir_.path() + "/scratch";
};

// One TSV row of PROMPTS per record added: r1 … r6 in the order the import added them.
const std::string r1 = "1\t2\t%zeta\tSame\tTEXT\n";
const std::string r2 = "1\t3\t%Alpha\tAlpha\tCHECK\n";
const std::string r3 = "2\t2\t%Zeta\tZeta\tTEXT\n";
const std::string r4 = "2\t3\t%Zz\tsame\tDROP\n";
const std::string r5 = "2\t4\t%Aa\tSame\tSPIN\n";
const std::string r6 = "2\t5\t%Esc\tback\\\\ and\\ttab\tTEXT\n";
const std::string PromptsHeader = "TEMPLATEFILEID\tLINENUMBER\tPROMPTSYMBOL\tPROMPTNAME\tPROMPTTYPE\n";

TEST_F(CliTest, ImportPrintsASummaryLine) {
    dir_.write("tpl/empty.tpl", "");
    const auto r = runIn({"import", tpl_ + "/"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "velloran-catalogue: 3 files listed, 2 templates recorded, 6 prompts recorded, "
              "1 files skipped\n");
    EXPECT_TRUE(fs::exists(cat_ + "/TEMPLATE.sqlite"));
    EXPECT_TRUE(fs::exists(cat_ + "/PROMPTS.sqlite"));
    EXPECT_TRUE(test::catalogueIsSound(cat_));
}

TEST_F(CliTest, ImportAppendsASeparatorOnlyToADirectory) {
    struct Case {
        std::string directory;
        std::string summary;
        std::string templates;  // the listing afterwards, header left out
    } const cases[] = {
        {tpl_, "2 files listed, 2 templates recorded, 6 prompts recorded, 0 files skipped",
         "2\t" + a() + "\tAlpha templates\n1\t" + b() + "\tBeta \"quoted\"\n"},
        // Not a directory: a prefix, so "B.tpl" is opened as "BB.tpl", which does not exist.
        {tpl_ + "/B", "1 files listed, 0 templates recorded, 0 prompts recorded, 1 files skipped",
         ""},
        {dir_.path() + "/missing",
         "0 files listed, 0 templates recorded, 0 prompts recorded, 0 files skipped", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.directory);
        const auto r = runIn({"import", c.directory});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "velloran-catalogue: " + c.summary + "\n");
        EXPECT_EQ(runIn({"templates"}).out, "TEMPLATEID\tTEMPLATEFILE\tTEMPLATENAME\n" + c.templates);
    }
}

TEST_F(CliTest, TemplatesComeInFileKeyOrder) {
    import();
    const auto r = runIn({"templates"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "TEMPLATEID\tTEMPLATEFILE\tTEMPLATENAME\n"
                     "2\t" + a() + "\tAlpha templates\n"
                     "1\t" + b() + "\tBeta \"quoted\"\n");
    EXPECT_EQ(runIn({"templates", "--format", "tsv"}).out, r.out);
}

TEST_F(CliTest, PromptsComeInTheOrderAsked) {
    import();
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
        EXPECT_EQ(r.out, PromptsHeader + c.rows);
    }
}

TEST_F(CliTest, JsonLinesHaveNumbersAndEscapedStrings) {
    import();
    auto r = runIn({"templates", "--format", "jsonl"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "{\"TEMPLATEID\":2,\"TEMPLATEFILE\":\"" + a() + "\",\"TEMPLATENAME\":\"Alpha templates\"}\n"
              "{\"TEMPLATEID\":1,\"TEMPLATEFILE\":\"" + b() +
                  "\",\"TEMPLATENAME\":\"Beta \\\"quoted\\\"\"}\n");

    r = runIn({"prompts", "--format", "jsonl", "--template", "2", "--order", "template-name"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "{\"TEMPLATEFILEID\":2,\"LINENUMBER\":5,\"PROMPTSYMBOL\":\"%Esc\","
              "\"PROMPTNAME\":\"back\\\\ and\\ttab\",\"PROMPTTYPE\":\"TEXT\"}\n"
              "{\"TEMPLATEFILEID\":2,\"LINENUMBER\":3,\"PROMPTSYMBOL\":\"%Zz\","
              "\"PROMPTNAME\":\"same\",\"PROMPTTYPE\":\"DROP\"}\n"
              "{\"TEMPLATEFILEID\":2,\"LINENUMBER\":4,\"PROMPTSYMBOL\":\"%Aa\","
              "\"PROMPTNAME\":\"Same\",\"PROMPTTYPE\":\"SPIN\"}\n"
              "{\"TEMPLATEFILEID\":2,\"LINENUMBER\":2,\"PROMPTSYMBOL\":\"%Zeta\","
              "\"PROMPTNAME\":\"Zeta\",\"PROMPTTYPE\":\"TEXT\"}\n");
}

TEST_F(CliTest, NonAsciiTextIsPrintedAsUtf8) {
    dir_.write("tpl/B.tpl", "#TEMPLATE(C,'Caf\xE9')\n#PROMPT('Gr\xF6\xDF" "e',TEXT),%G\n");
    std::filesystem::remove(tpl_ + "/a.tpl");
    import();
    EXPECT_EQ(runIn({"templates"}).out,
              "TEMPLATEID\tTEMPLATEFILE\tTEMPLATENAME\n1\t" + b() + "\tCaf\xC3\xA9\n");
    EXPECT_EQ(runIn({"prompts", "--format", "jsonl"}).out,
              "{\"TEMPLATEFILEID\":1,\"LINENUMBER\":2,\"PROMPTSYMBOL\":\"%G\","
              "\"PROMPTNAME\":\"Gr\xC3\xB6\xC3\x9F" "e\",\"PROMPTTYPE\":\"TEXT\"}\n");
}

TEST_F(CliTest, WorksInTheCurrentDirectoryWithoutMinusC) {
    const auto r = runCli({"import", tpl_}, cat_, scratch_);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(cat_ + "/TEMPLATE.sqlite"));
    EXPECT_FALSE(fs::exists(dir_.path() + "/TEMPLATE.sqlite"));
    // -C takes a relative directory from where the program starts.
    EXPECT_EQ(run({"-C", "cat", "prompts", "--template", "1"}).out, PromptsHeader + r2 + r1);

    const auto missing = run({"-C", dir_.path() + "/nowhere", "templates"});
    EXPECT_NE(missing.status, 0);
    EXPECT_NE(missing.err, "");
}

TEST_F(CliTest, UsageErrorsExitWithTwo) {
    const std::vector<std::string> cases[] = {
        {},
        {"frobnicate"},
        {"templates", "--bogus"},
        {"templates", "extra"},
        {"templates", "--format", "xml"},
        {"templates", "--format"},
        {"templates", "--order", "name"},
        {"prompts", "--order", "size"},
        {"prompts", "--order"},
        {"prompts", "--template", "abc"},
        {"prompts", "--template", "1x"},
        {"prompts", "--template", ""},
        {"prompts", "--template", "99999999999"},
        {"import"},
        {"import", "a", "b"},
        {"-C"},
        {"-C", "cat"},
    };
    for (const auto& args : cases) {
        std::string trace;
        for (const auto& arg : args) trace += "[" + arg + "] ";
        SCOPED_TRACE(trace);
        const auto r = run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("Usage: velloran-catalogue"), std::string::npos) << r.err;
    }
    // A usage error touches no data file.
    EXPECT_FALSE(fs::exists(dir_.path() + "/TEMPLATE.sqlite"));
    EXPECT_FALSE(fs::exists(dir_.path() + "/PROMPTS.sqlite"));
    EXPECT_FALSE(fs::exists(cat_ + "/PROMPTS.sqlite"));
}

TEST_F(CliTest, HelpAndVersionExitWithZero) {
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
    EXPECT_FALSE(fs::exists(dir_.path() + "/PROMPTS.sqlite"));
}

TEST_F(CliTest, GarbageDataFileEndsWithInvalidFile) {
    import();
    dir_.write("cat/PROMPTS.sqlite", "not a database, just some text that fills a page or so\n");
    setError(error::NotADataFile);
    const std::string description = errorDescription();
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"prompts"}, {"templates"}, {"import", tpl_}}) {
        SCOPED_TRACE(args.front());
        const auto r = runIn(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Invalid File: Error: (" + description +
                             ") accessing PROMPTS.sqlite.  Press OK to end this application.\n"
                             "Invalid File!\n");
    }
    EXPECT_EQ(test::readFile(cat_ + "/PROMPTS.sqlite"),
              "not a database, just some text that fills a page or so\n");
}

TEST_F(CliTest, MissingKeyIsRebuiltOnlyWhenAsked) {
    import();
    ASSERT_EQ(test::execOn(cat_ + "/PROMPTS.sqlite", "DROP INDEX \"PRO:PROMPTNAMEKEY\""), 0);
    const std::string question =
        "Invalid Key: PROMPTS.sqlite key file is invalid.  Do you want to rebuild the key?\n";

    auto r = runIn({"prompts", "--order", "name"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with(question)) << r.err;
    EXPECT_TRUE(r.err.ends_with("\nInvalid Key!\n")) << r.err;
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

TEST_F(CliTest, ImportOnATerminalShowsProgress) {
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const std::string program = cliPath();
    const pid_t pid = fork();
    if (pid == 0) {
        close(master);
        const int out = open("/dev/null", O_WRONLY);
        if (out < 0 || dup2(out, 1) < 0 || dup2(slave, 2) < 0) _exit(127);
        execl(program.c_str(), program.c_str(), "-C", cat_.c_str(), "import", tpl_.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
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
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(err.find("100%"), std::string::npos) << err;
    EXPECT_NE(err.find("Processing: a.tpl"), std::string::npos) << err;
    EXPECT_NE(err.find("velloran-catalogue: 2 files listed"), std::string::npos) << err;
}

}  // namespace
}  // namespace velloran
