// Runs `velloran-catalogue export` as a subprocess (its path comes from VELLORAN_CLI) on small
// catalogues made by the import command, and checks the documents it writes: their structure,
// the escaping of hostile texts, the date, the atomic output file and golden copies of both
// formats. VELLORAN_UPDATE_GOLDEN=1 rewrites the golden files instead of comparing them.
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/cli_process.h"
#include "support/fifo_reader.h"
#include "support/store_check.h"
#include "support/temp_dir.h"

namespace velloran {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

using test::cliPath;

struct Invocation {
    std::vector<std::string> args{};
    std::vector<std::pair<std::string, std::optional<std::string>>> env{};  // nullopt unsets
    std::optional<mode_t> umask{};
    std::optional<rlim_t> fileSizeLimit{};  // bytes
};

struct Result {
    int status = -1;  // the exit status, or -1 when the program did not exit normally
    int signal = 0;   // the signal that ended it, if one did
    std::string out;
    std::string err;
};

// What a run of the program starts with besides its arguments.
test::CliSetup setupFor(const Invocation& run) {
    test::CliSetup setup;
    setup.environment = run.env;
    setup.umask = run.umask;
    if (run.fileSizeLimit) setup.fileSizeLimit = *run.fileSizeLimit;
    return setup;
}

Result resultOf(const test::CliResult& r) { return {r.status, r.signal, r.out, r.err}; }

std::vector<std::string> matches(const std::string& text, const std::string& pattern) {
    std::vector<std::string> out;
    const std::regex re(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
         ++it) {
        out.push_back((*it)[1].str());
    }
    return out;
}

std::set<std::string> filesIn(const std::string& directory) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
        names.insert(entry.path().filename());
    return names;
}

// The fixture templates. B.tpl is read first (byte order) and gets number 1, but a.tpl comes
// first in file-key order, which ignores letter case. a.tpl has a Windows-1252 line, a UTF-8
// line and a prompt without a symbol; empty.tpl has no prompts.
constexpr const char* BTemplate = "#TEMPLATE(B,'Beta \"quoted\" & <b>')\n"
                                  "#PROMPT('Same',TEXT),%zeta\n"
                                  "#PROMPT('Alpha',CHECK),%Alpha\n";
constexpr const char* ATemplate = "#TEMPLATE(A,'Alpha templates')\n"
                                  "#PROMPT('Zeta',TEXT),%Zeta\n"
                                  "#PROMPT('Caf\xE9 cr\xE8me',DROP),%Zz\n"
                                  "#PROMPT('Gr\xC3\xB6\xC3\x9F"
                                  "e | `x`',SPIN),%Aa\n"
                                  "#PROMPT('No symbol',TEXT),\n";
constexpr const char* EmptyTemplate = "#TEMPLATE(E,'No prompts here')\n";

// A date whose UTC day differs from its local day east of Greenwich: 1970-01-01 23:59:59 UTC.
constexpr const char* LateEpoch = "86399";
constexpr const char* FixtureEpoch = "1700000000";  // 2023-11-14 UTC

class ExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(cliPath().empty()) << "VELLORAN_CLI must name the velloran-catalogue binary";
        fs::create_directories(out_);
    }

    // Writes the fixture templates into cat/tpl and imports them with a relative directory,
    // so the catalogue's paths are tpl/a.tpl … whatever the temporary directory.
    void importFixture(const std::map<std::string, std::string>& extra = {}) {
        dir_.write("cat/tpl/B.tpl", BTemplate);
        dir_.write("cat/tpl/a.tpl", ATemplate);
        dir_.write("cat/tpl/empty.tpl", EmptyTemplate);
        for (const auto& [name, text] : extra) dir_.write("cat/tpl/" + name, text);
        const auto r = run({{"-C", cat_, "import", "tpl"}});
        ASSERT_EQ(r.status, 0) << r.err;
    }

    // Runs in the temporary directory, with the fixture's date unless `r` sets another.
    Result run(Invocation r) {
        r.env.insert(r.env.begin(), {"SOURCE_DATE_EPOCH", FixtureEpoch});
        return resultOf(test::runCli(r.args, dir_.path(), std::chrono::seconds(60), setupFor(r)));
    }
    Result exportAs(const std::string& format, std::vector<std::string> more = {}) {
        std::vector<std::string> args{"-C", cat_, "export", "--format", format};
        args.insert(args.end(), more.begin(), more.end());
        return run({args});
    }
    std::string prompts(const std::string& where) const {
        return test::queryOn(cat_ + "/PROMPTS.sqlite", "SELECT COUNT(*) FROM PROMPTS" + where);
    }

    TempDir dir_;
    const std::string cat_ = dir_.path() + "/cat";
    const std::string out_ = dir_.path() + "/out";
};

// How a format writes anchors, links and the contents' rows.
struct Syntax {
    std::string format;
    std::string anchor;       // an anchor's id
    std::string link;         // a link's target
    std::string contentsRow;  // a contents row: template number, then its count of prompts
    std::string sectionRow;   // a prompt's row in a section: the template number
    std::string indexAnchor;  // where the symbol index begins
    std::string indexRow;     // begins each row of the symbol index, and of its head
    std::size_t indexHeadRows;
};

// The rows of the symbol index.
std::size_t indexRows(const std::string& document, const Syntax& s) {
    const auto at = document.find(s.indexAnchor);
    if (at == std::string::npos) return 0;
    std::size_t rows = 0;
    for (auto i = document.find(s.indexRow, at); i != std::string::npos;
         i = document.find(s.indexRow, i + 1)) {
        ++rows;
    }
    return rows - std::min(rows, s.indexHeadRows);
}

const Syntax Html{
    "html",
    R"re(id="([^"]*)")re",
    R"re(href="#([^"]*)")re",
    R"re(<tr><td><a href="#t-(\d+)">[^<]*</a></td><td>[^<]*</td><td class="num">(\d+)</td></tr>)re",
    R"re(<tr id="p-(\d+)-)re",
    "<section id=\"symbols\">",
    "<tr><td",
    0};
const Syntax Markdown{"markdown",
                      R"re(<a id="([^"]*)"></a>)re",
                      R"re(\]\(#([^)]*)\))re",
                      R"re(\n\| \[[^\n]*\]\(#t-(\d+)\) \| [^\n]* \| (\d+) \|)re",
                      R"re(\n\| <a id="p-(\d+)-)re",
                      "<a id=\"symbols\"></a>",
                      "\n| ",
                      2};

TEST_F(ExportTest, LinksResolveAndCountsAgreeWithTheCatalogue) {
    // A prompt of a template number without a TEMPLATE record: the index lists it unlinked.
    importFixture({{"more.tpl", "#TEMPLATE(M,'More')\n#PROMPT('One',TEXT),%One\n"}});
    ASSERT_EQ(test::execOn(cat_ + "/PROMPTS.sqlite",
                           "INSERT INTO PROMPTS VALUES (99, 7, '%Orphan', 'Orphan', 'TEXT')"),
              0);
    const std::string total = prompts("");
    ASSERT_EQ(total, "8");

    for (const Syntax& s : {Html, Markdown}) {
        SCOPED_TRACE(s.format);
        const auto r = exportAs(s.format);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const auto ids = matches(r.out, s.anchor);
        const std::set<std::string> unique(ids.begin(), ids.end());
        EXPECT_EQ(unique.size(), ids.size()) << "anchors repeat";
        const auto links = matches(r.out, s.link);
        for (const auto& link : links) EXPECT_TRUE(unique.count(link)) << "no anchor for #" << link;

        // The contents: every template, in file-key order, with its number of prompts; and a
        // section for each that holds that many rows.
        const std::regex contentsRow(s.contentsRow);
        std::vector<std::string> order;
        for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), contentsRow);
             it != std::sregex_iterator(); ++it) {
            const std::string id = (*it)[1].str();
            order.push_back(id);
            EXPECT_EQ((*it)[2].str(), prompts(" WHERE TEMPLATEFILEID = " + id))
                << "template " << id;
            EXPECT_TRUE(unique.count("t-" + id)) << "no section for template " << id;
            const auto rows = matches(r.out, s.sectionRow);
            EXPECT_EQ(std::to_string(std::count(rows.begin(), rows.end(), id)),
                      prompts(" WHERE TEMPLATEFILEID = " + id))
                << "template " << id;
        }
        EXPECT_EQ(order, (std::vector<std::string>{"2", "1", "3", "4"}));  // a, B, empty, more
        EXPECT_NE(r.out.find("4 templates, 7 prompts."), std::string::npos);
        // The index: every prompt, the one without a template unlinked.
        EXPECT_EQ(std::to_string(indexRows(r.out, s)), total);
        EXPECT_NE(r.out.find("template 99, not catalogued"), std::string::npos);
        EXPECT_EQ(std::count(links.begin(), links.end(), "t-99"), 0);
    }
}

TEST_F(ExportTest, AnEmptyCatalogueGivesADocumentToo) {
    fs::create_directories(cat_ + "/none");
    ASSERT_EQ(run({{"-C", cat_, "import", "none"}}).status, 0);
    for (const Syntax& s : {Html, Markdown}) {
        SCOPED_TRACE(s.format);
        const auto r = exportAs(s.format);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("The catalogue holds no templates."), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("0 templates, 0 prompts."), std::string::npos);
        EXPECT_NE(r.out.find("No symbols."), std::string::npos);
        const auto ids = matches(r.out, s.anchor);
        for (const auto& link : matches(r.out, s.link)) {
            EXPECT_NE(std::find(ids.begin(), ids.end(), link), ids.end()) << link;
        }
    }
}

TEST_F(ExportTest, HostileTextsAreEscaped) {
    // Prompt texts that would inject markup, one a line, each under symbol %H<n>.
    const std::vector<std::string> texts = {
        "<script>alert(\"x\")</script>",
        "a | b",
        "`tick` ``two``",
        "Tom & Jerry's \"best\"",
        "*bold* _it_ [l](u) ~~s~~",
        "# not a heading",
        "1. not a list",
        "- not a list",
        "see http://x and www.x.org",
        "back\\slash",
        "tab\there",
    };
    std::string hostile = "#TEMPLATE(H,'<img src=x onerror=alert(1)> | `n`')\n";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        hostile += "#PROMPT('v" + std::to_string(i) + "',TEXT),%H" + std::to_string(i) + "\n";
    }
    hostile += "#PROMPT('quote',TEXT),%q\"<'>\n";  // a symbol that needs escaping in an id
    dir_.write("cat/tpl/h.tpl", hostile);
    ASSERT_EQ(run({{"-C", cat_, "import", "tpl"}}).status, 0);
    // Quotes end the prompt text in a template file, so the texts are set directly; one holds
    // bytes that are not UTF-8, as only a foreign write can store them.
    for (std::size_t i = 0; i < texts.size(); ++i) {
        std::string quoted;
        for (char c : texts[i]) quoted += c == '\'' ? std::string("''") : std::string(1, c);
        ASSERT_EQ(test::execOn(cat_ + "/PROMPTS.sqlite", "UPDATE PROMPTS SET PROMPTNAME = '" +
                                                             quoted + "' WHERE PROMPTSYMBOL = '%H" +
                                                             std::to_string(i) + "'"),
                  0);
    }
    ASSERT_EQ(test::execOn(cat_ + "/PROMPTS.sqlite",
                           "UPDATE PROMPTS SET PROMPTTYPE = CAST(X'41FF42' AS TEXT) "
                           "WHERE PROMPTSYMBOL = '%H0'"),
              0);

    struct Case {
        std::string format;
        std::vector<std::string> present;  // each appears in the document
        std::vector<std::string> absent;
    } const cases[] = {
        {"html",
         {"&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;", "a | b", "`tick` ``two``",
          "Tom &amp; Jerry&#39;s &quot;best&quot;", "&lt;img src=x onerror=alert(1)&gt; | `n`",
          "<tr id=\"p-1-.25q.22.3c.27.3e\"><td class=\"sym\">%q&quot;&lt;&#39;&gt;</td>",
          "<a href=\"#p-1-.25q.22.3c.27.3e\">",
          "A\xEF\xBF\xBD"
          "B",
          "tab\there"},
         {"<img", "<script>alert", "%q\"<"}},
        {"markdown",
         {"| \\<script\\>alert(\"x\")\\</script\\> |", "| a \\| b |",
          "| \\`tick\\` \\`\\`two\\`\\` |", "| Tom \\& Jerry's \"best\" |",
          "| \\*bold\\* \\_it\\_ \\[l\\](u) \\~\\~s\\~\\~ |", "| \\# not a heading |",
          "| 1\\. not a list |", "| \\- not a list |", "| see http\\://x and www\\.x.org |",
          "| back\\\\slash |", "| tab&#9;here |",
          "## <a id=\"t-1\"></a>tpl/h.tpl\n\nName: \\<img src=x onerror=alert(1)\\> \\| \\`n\\`\n",
          "| <a id=\"p-1-.25q.22.3c.27.3e\"></a>%q\"\\<'\\> |",
          "A\xEF\xBF\xBD"
          "B"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const auto r = exportAs(c.format);
        ASSERT_EQ(r.status, 0) << r.err;
        for (const auto& text : c.present) EXPECT_NE(r.out.find(text), std::string::npos) << text;
        for (const auto& text : c.absent) EXPECT_EQ(r.out.find(text), std::string::npos) << text;
        if (c.format == "html") {
            // The document's own script is the only one.
            EXPECT_EQ(matches(r.out, "(<script)").size(), 1u);
        } else {
            // No markup but the anchors: every other '<' is escaped.
            EXPECT_EQ(matches(r.out, R"re([^\\](<)(?!a id="|/a>))re").size(), 0u);
            // Every table row keeps its columns: unescaped pipes only between cells.
            for (const auto& row : matches(r.out, R"re(\n(\| <a id="p-[^\n]*))re")) {
                EXPECT_EQ(matches(row, R"re((^|[^\\])(\|))re").size(), 5u) << row;
            }
        }
    }
}

TEST_F(ExportTest, DateIsTodayOrTheSourceDateEpoch) {
    importFixture();
    // The program runs 14 hours east of Greenwich; today there, or tomorrow when the export
    // starts just after midnight.
    const char* Zone = "XYZ-14";
    char today[16], tomorrow[16];
    const std::time_t there = std::time(nullptr) + 14 * 3600;
    const std::time_t later = there + 60;
    std::tm tm{};
    std::strftime(today, sizeof today, "%Y-%m-%d", gmtime_r(&there, &tm));
    std::strftime(tomorrow, sizeof tomorrow, "%Y-%m-%d", gmtime_r(&later, &tm));
    struct Case {
        std::optional<std::string> epoch;
        std::vector<std::string> dates;  // one of them is shown; none: an error
    } const cases[] = {
        {std::nullopt, {today, tomorrow}},
        {"", {today, tomorrow}},
        {"0", {"1970-01-01"}},
        {FixtureEpoch, {"2023-11-14"}},
        {LateEpoch, {"1970-01-01"}},  // UTC, although the zone is a day ahead
        {"-86400", {"1969-12-31"}},
        {"12abc", {}},
        {"1.5", {}},
        {"99999999999999999999", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.epoch.value_or("(unset)"));
        Invocation r{{"-C", cat_, "export", "--format", "markdown"},
                     {{"SOURCE_DATE_EPOCH", c.epoch}, {"TZ", Zone}}};
        const auto result = run(r);
        if (c.dates.empty()) {
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.out, "");
            EXPECT_NE(result.err.find("SOURCE_DATE_EPOCH"), std::string::npos) << result.err;
            continue;
        }
        EXPECT_EQ(result.status, 0) << result.err;
        bool shown = false;
        for (const auto& date : c.dates)
            shown |= result.out.find("Exported " + date + ".") != std::string::npos;
        EXPECT_TRUE(shown) << result.out.substr(0, 60);
    }
}

TEST_F(ExportTest, OutputReplacesTheFileWhole) {
    importFixture();
    const std::string target = out_ + "/doc.html";
    dir_.write("out/doc.html", std::string(1 << 20, 'x'));  // far longer than the document
    ::chmod(target.c_str(), 0644);
    const auto toStdout = exportAs("html");
    ASSERT_EQ(toStdout.status, 0) << toStdout.err;

    // A new file gets the mode the umask leaves (a file replaced keeps its own).
    for (const mode_t mask : {mode_t{022}, mode_t{027}}) {
        SCOPED_TRACE(mask);
        if (mask != 022) fs::remove(target);
        Invocation r{{"-C", cat_, "export", "--output", target}, {}, mask};
        const auto result = run(r);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(test::readFile(target), toStdout.out);
        EXPECT_EQ(filesIn(out_), std::set<std::string>{"doc.html"}) << "a temporary file is left";
        struct stat st {};
        ASSERT_EQ(stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
    }
    // A relative path is taken from -C DIR, as the program works there.
    const auto relative =
        run({{"-C", cat_, "export", "--output", "../out/rel.md", "--format", "markdown"}});
    EXPECT_EQ(relative.status, 0) << relative.err;
    EXPECT_TRUE(fs::exists(out_ + "/rel.md"));
}

TEST_F(ExportTest, FailedOutputLeavesTheOldFileAndNoTemporaryFile) {
    importFixture();
    const std::string old = "the previous document\n";
    dir_.write("out/doc.html", old);
    fs::create_directories(out_ + "/a-directory");
    dir_.write("ro/doc.html", old);
    const std::string readOnly = dir_.path() + "/ro";
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);
    struct Case {
        std::string name;
        std::string output;
        std::optional<rlim_t> fileSizeLimit;
        std::string reason;      // in the message
        bool needsUser = false;  // root may write into a read-only directory
    } const cases[] = {
        {"missing directory", out_ + "/missing/doc.html", {}, "No such file or directory"},
        {"a directory as the target", out_ + "/a-directory", {}, "it is a directory"},
        {"file size limit", out_ + "/doc.html", rlim_t{2048}, "File too large"},
        {"read-only directory", readOnly + "/doc.html", {}, "Permission denied", true},
        {"a data file of the catalogue",
         cat_ + "/PROMPTS.sqlite",
         {},
         "it is a data file of the catalogue"},
    };
    const std::string data = test::readFile(cat_ + "/PROMPTS.sqlite");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsUser && geteuid() == 0) {
            std::printf("(skipped the case '%s' when run as root)\n", c.name.c_str());
            continue;
        }
        Invocation r{{"-C", cat_, "export", "--output", c.output}};
        r.fileSizeLimit = c.fileSizeLimit;
        const auto result = run(r);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err,
                  "velloran-catalogue: cannot write " + c.output + ": " + c.reason + "\n");
        EXPECT_EQ(test::readFile(out_ + "/doc.html"), old);
        EXPECT_EQ(test::readFile(readOnly + "/doc.html"), old);
        EXPECT_EQ(filesIn(out_), (std::set<std::string>{"a-directory", "doc.html"}));
        EXPECT_TRUE(fs::is_empty(out_ + "/a-directory"));
        EXPECT_EQ(filesIn(readOnly), std::set<std::string>{"doc.html"});
        EXPECT_EQ(test::readFile(cat_ + "/PROMPTS.sqlite"), data);
    }
}

TEST_F(ExportTest, InterruptedOutputSaysSoAndLeavesTheOldFileAndNoTemporaryFile) {
    // Enough prompts that the export is still writing when it is interrupted.
    std::map<std::string, std::string> many;
    for (int f = 0; f < 40; ++f) {
        std::string text = "#TEMPLATE(M,'Many " + std::to_string(f) + "')\n";
        for (int p = 0; p < 1000; ++p)
            text +=
                "#PROMPT('Prompt " + std::to_string(p) + "',TEXT),%P" + std::to_string(p) + "\n";
        many["many" + std::to_string(f) + ".tpl"] = text;
    }
    importFixture(many);
    const std::string old = "the previous document\n";
    dir_.write("out/doc.html", old);
    // Whatever signal ends it: an interruption from the terminal or a job control, a timer,
    // a resource limit, a signal of the user's own.
    for (const int signal :
         {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGXCPU, SIGRTMIN + 2}) {
        SCOPED_TRACE(signal);
        test::CliProcess process({"-C", cat_, "export", "--output", out_ + "/doc.html"},
                                 dir_.path());
        bool writing = false;
        for (int i = 0; i < 20000 && !writing; ++i) {
            writing = filesIn(out_).size() > 1;
            if (!writing) std::this_thread::sleep_for(std::chrono::microseconds(250));
        }
        ASSERT_TRUE(writing) << "no temporary file appeared";
        process.kill(signal);
        const auto result = resultOf(process.wait(std::chrono::seconds(60)));
        ASSERT_EQ(result.signal, 0) << "the export ended by the signal itself";
        EXPECT_EQ(result.status, 128 + signal);
        EXPECT_EQ(result.err, "velloran-catalogue: interrupted; the document was not written, " +
                                  out_ + "/doc.html is as it was\n");
        EXPECT_EQ(test::readFile(out_ + "/doc.html"), old);
        EXPECT_EQ(filesIn(out_), std::set<std::string>{"doc.html"});
    }
}

// The export reads the catalogue in passes (counts, sections, index) within one read snapshot:
// another program's change that commits meanwhile waits for the export's end and is not seen
// halfway. The export is held still for real, by standard output going to a FIFO that is not
// read, while another SQLite client deletes a prompt and waits for its commit.
TEST_F(ExportTest, ReadsOneSnapshotWhileAnotherProgramWrites) {
    std::map<std::string, std::string> many;
    for (int f = 0; f < 40; ++f) {
        std::string text = "#TEMPLATE(M,'Many " + std::to_string(f) + "')\n";
        for (int p = 0; p < 500; ++p)
            text +=
                "#PROMPT('Prompt " + std::to_string(p) + "',TEXT),%P" + std::to_string(p) + "\n";
        many["many" + std::to_string(f) + ".tpl"] = text;
    }
    importFixture(many);
    const auto before = exportAs("html");
    ASSERT_EQ(before.status, 0) << before.err;
    const std::string count = prompts("");

    test::FifoReader fifo(out_ + "/doc.fifo");
    test::CliSetup setup = setupFor({{}, {{"SOURCE_DATE_EPOCH", FixtureEpoch}}});
    setup.stdoutPath = fifo.path();
    test::CliProcess process({"-C", cat_, "export"}, dir_.path(), setup);
    // The first part of the document is out: the export waits on the FIFO, in its sections.
    ASSERT_TRUE(fifo.waitReadable(std::chrono::seconds(30))) << "the export wrote nothing";

    std::promise<void> waiting;
    struct Writer {
        std::promise<void>* waiting;
        bool told = false;
    } writer{&waiting};
    std::future<int> committed = std::async(std::launch::async, [this, &writer] {
        sqlite3* db = nullptr;
        if (sqlite3_open((cat_ + "/PROMPTS.sqlite").c_str(), &db) != SQLITE_OK) return -1;
        // Called when the commit finds the export's read lock: from then on the change waits.
        sqlite3_busy_handler(
            db,
            [](void* data, int tries) {
                auto* w = static_cast<Writer*>(data);
                if (!w->told) {
                    w->told = true;
                    w->waiting->set_value();
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                return tries < 60000 ? 1 : 0;
            },
            &writer);
        int rc = sqlite3_exec(db,
                              "BEGIN IMMEDIATE; DELETE FROM PROMPTS WHERE rowid = "
                              "(SELECT max(rowid) FROM PROMPTS); COMMIT",
                              nullptr, nullptr, nullptr);
        if (!writer.told) writer.waiting->set_value();  // it did not have to wait
        sqlite3_close(db);
        return rc;
    });
    ASSERT_EQ(waiting.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_TRUE(writer.told) << "the change committed while the export was reading";

    test::CliResult result;
    const std::string document = fifo.drainUntilEnd(process, std::chrono::seconds(60), result);
    EXPECT_EQ(result.status, 0) << result;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(document == before.out) << "the document is not the catalogue as it was";
    EXPECT_EQ(committed.get(), SQLITE_OK);
    EXPECT_EQ(std::stoi(prompts("")), std::stoi(count) - 1) << "the change was made after it";
}

// The output of a shell command line, and its exit status.
std::pair<std::string, int> shellOutput(const std::string& command) {
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return {"", -1};
    std::string out;
    char buffer[1 << 16];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    const int status = ::pclose(pipe);
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

mode_t typeOf(const std::string& path, bool followLinks = false) {
    struct stat st {};
    if ((followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return 0;
    return st.st_mode & S_IFMT;
}

// --output decides by what the path finally names, links followed: a regular file is replaced
// in its own directory with its mode and owner, and the link is left; a FIFO or a character
// device is written as it is; a socket, a directory or a FIFO that nobody reads is refused.
// Every special file here lies in the test's directory or is reached by a link from there, so
// an export that replaced what it should not replaces nothing of the system's own.
TEST_F(ExportTest, OutputGoesWhereThePathFinallyLeads) {
    importFixture();
    const std::string doc = exportAs("html").out;
    ASSERT_FALSE(doc.empty());
    auto exportTo = [this](const std::string& path) {
        return run({{"-C", cat_, "export", "--output", path}});
    };

    // A link to a regular file, through a link to a link; the file's mode and owner are kept.
    dir_.write("out/real/doc.html", "the previous document\n");
    const std::string real = out_ + "/real/doc.html";
    ::chmod(real.c_str(), 0640);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(real.c_str(), 1234, 2345), 0);
    }
    fs::create_symlink("real/doc.html", out_ + "/inner");
    fs::create_symlink("inner", out_ + "/doc.html");
    auto r = exportTo(out_ + "/doc.html");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(typeOf(out_ + "/doc.html"), S_IFLNK);
    EXPECT_EQ(typeOf(out_ + "/inner"), S_IFLNK);
    EXPECT_EQ(test::readFile(real), doc);
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(std::pair(st.st_uid, st.st_gid), std::pair(uid_t{1234}, gid_t{2345}));
    }
    EXPECT_EQ(filesIn(out_ + "/real"), std::set<std::string>{"doc.html"});

    // A link to nothing: the file is made where it leads.
    fs::create_symlink("real/new.html", out_ + "/dangling");
    r = exportTo(out_ + "/dangling");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(typeOf(out_ + "/dangling"), S_IFLNK);
    EXPECT_EQ(test::readFile(out_ + "/real/new.html"), doc);

    // A FIFO that a program reads, directly and through a link.
    {
        test::FifoReader fifo(out_ + "/doc.fifo");
        fs::create_symlink("doc.fifo", out_ + "/fifo-link");
        for (const std::string& path : {fifo.path(), out_ + "/fifo-link"}) {
            SCOPED_TRACE(path);
            test::CliProcess process({"-C", cat_, "export", "--output", path}, dir_.path(),
                                     setupFor({{}, {{"SOURCE_DATE_EPOCH", FixtureEpoch}}}));
            test::CliResult result;
            EXPECT_EQ(fifo.drainUntilEnd(process, std::chrono::seconds(60), result), doc);
            EXPECT_EQ(result.status, 0) << result;
            EXPECT_EQ(typeOf(fifo.path()), S_IFIFO);
        }
    }
    // A character device, through a link: the link stays, the device is written.
    fs::create_symlink("/dev/null", out_ + "/null");
    r = exportTo(out_ + "/null");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(typeOf(out_ + "/null"), S_IFLNK);
    EXPECT_EQ(typeOf("/dev/null", true), S_IFCHR);

    // Refused, and left as they are.
    ASSERT_EQ(::mkfifo((out_ + "/unread.fifo").c_str(), 0600), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = out_ + "/doc.sock";
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    fs::create_symlink("doc.sock", out_ + "/sock-link");
    struct Refused {
        std::string path;
        mode_t type;  // of the path itself, afterwards
        std::string reason;
    } const refused[] = {
        {out_ + "/unread.fifo", S_IFIFO, "no program is reading the FIFO"},
        {socketPath, S_IFSOCK, "it is a socket"},
        {out_ + "/sock-link", S_IFLNK, "it is a socket"},
        {out_ + "/real", S_IFDIR, "it is a directory"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.path);
        r = exportTo(c.path);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "velloran-catalogue: cannot write " + c.path + ": " + c.reason + "\n");
        EXPECT_EQ(typeOf(c.path), c.type);
    }
    ::close(sock);

    // Standard output by its name, as a pipe and as a file; a process substitution of bash.
    fs::create_symlink("/dev/stdout", out_ + "/stdout");
    const std::string command = "cd " + quoted(dir_.path()) +
                                " && SOURCE_DATE_EPOCH=" + FixtureEpoch + " " + quoted(cliPath()) +
                                " -C cat export --output ";
    auto piped = shellOutput(command + "../out/stdout | cat");
    EXPECT_EQ(piped.second, 0);
    EXPECT_EQ(piped.first, doc);
    auto filed = shellOutput(command + "../out/stdout > out/redirected.html");
    EXPECT_EQ(filed.second, 0);
    EXPECT_EQ(test::readFile(out_ + "/redirected.html"), doc);
    EXPECT_EQ(typeOf(out_ + "/stdout"), S_IFLNK);
    auto substituted =
        shellOutput("bash -c " + quoted(command + ">(cat > out/substituted.html); wait $!"));
    EXPECT_EQ(substituted.second, 0);
    EXPECT_EQ(test::readFile(out_ + "/substituted.html"), doc);
}

TEST_F(ExportTest, MatchesTheGoldenFilesAndLeavesTheCatalogueAlone) {
    importFixture();
    const std::string prompts = test::readFile(cat_ + "/PROMPTS.sqlite");
    const std::string templates = test::readFile(cat_ + "/TEMPLATE.sqlite");
    const bool update = std::getenv("VELLORAN_UPDATE_GOLDEN") != nullptr;
    for (const auto& [format, golden] :
         {std::pair{"html", "fixture.html"}, {"markdown", "fixture.md"}}) {
        SCOPED_TRACE(format);
        const auto r = exportAs(format);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string path = std::string(VELLORAN_GOLDEN_DIR) + "/" + golden;
        if (update) {
            std::FILE* f = std::fopen(path.c_str(), "wb");
            ASSERT_NE(f, nullptr) << path;
            std::fwrite(r.out.data(), 1, r.out.size(), f);
            std::fclose(f);
            continue;
        }
        EXPECT_EQ(r.out, test::readFile(path))
            << "golden file " << path << " (VELLORAN_UPDATE_GOLDEN=1 rewrites it)";
    }
    EXPECT_EQ(test::readFile(cat_ + "/PROMPTS.sqlite"), prompts);
    EXPECT_EQ(test::readFile(cat_ + "/TEMPLATE.sqlite"), templates);
    EXPECT_TRUE(test::catalogueIsSound(cat_));
}

TEST_F(ExportTest, UsageErrorsExitWithTwo) {
    const std::vector<std::string> cases[] = {
        {"export", "--format", "tsv"},  {"export", "--format"},          {"export", "--output"},
        {"export", "--output", ""},     {"export", "--order", "name"},   {"export", "extra"},
        {"templates", "--output", "x"}, {"prompts", "--format", "html"},
    };
    for (const auto& args : cases) {
        std::string trace;
        for (const auto& arg : args) trace += "[" + arg + "] ";
        SCOPED_TRACE(trace);
        const auto r = run({args});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.err.starts_with("velloran-catalogue: ")) << r.err;
        EXPECT_TRUE(r.err.ends_with("\nTry 'velloran-catalogue --help'.\n")) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
    }
    EXPECT_FALSE(fs::exists(dir_.path() + "/PROMPTS.sqlite"));
}

}  // namespace
}  // namespace velloran
