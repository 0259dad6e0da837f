// velloran-catalogue search and index as a user runs them: exit statuses like grep's, the
// formats and fields, the note when the index is not current, and the index built afterwards.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/prompt_search.h"
#include "support/cli_process.h"
#include "support/temp_dir.h"

namespace velloran {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

constexpr const char* NotCurrentNote = "the search index is not current";

class SearchCli : public ::testing::Test {
protected:
    void SetUp() override {
        dir.write("tpl/a.tpl", "#TEMPLATE(A,'first')\n"
                               "#PROMPT('Table name:',TEXT),%TableName\n"
                               "#PROMPT('Café',CHECK),%Cafe\n");
        dir.write("tpl/b.tpl", "#TEMPLATE(B,'second')\n"
                               "#PROMPT('Use\ttab',CHECK),%Tabbed\n");
        fs::create_directories(cat);
        const auto r = run({"--quiet", "import", dir.file("tpl")});
        ASSERT_EQ(r.status, 0) << r;
    }
    test::CliResult run(const std::vector<std::string>& args) { return test::runCli(args, cat); }

    TempDir dir;
    std::string cat = dir.file("cat");
};

TEST_F(SearchCli, ListsHitsWithGrepStatusesAndBuildsTheIndexAfterAScan) {
    const std::string a = dir.file("tpl") + "/a.tpl", b = dir.file("tpl") + "/b.tpl";
    const std::string header = "TEMPLATEFILE\tLINENUMBER\tPROMPTSYMBOL\tPROMPTNAME\tPROMPTTYPE\n";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
    };
    const std::vector<Case> cases = {
        {{"search", "TAB"},
         0,
         header + a + "\t2\t%TableName\tTable name:\tTEXT\n" + b +
             "\t2\t%Tabbed\tUse\\ttab\tCHECK\n"},
        {{"search", "table", "--field", "name"},
         0,
         header + a + "\t2\t%TableName\tTable name:\tTEXT\n"},
        {{"search", "--field=type", "check"},
         0,
         header + a + "\t3\t%Cafe\tCafé\tCHECK\n" + b + "\t2\t%Tabbed\tUse\\ttab\tCHECK\n"},
        {{"search", "CAFÉ", "--format", "jsonl"},
         0,
         "{\"TEMPLATEFILE\":\"" + a +
             "\",\"LINENUMBER\":3,\"PROMPTSYMBOL\":\"%Cafe\",\"PROMPTNAME\":\"Café\","
             "\"PROMPTTYPE\":\"CHECK\"}\n"},
        {{"search", "é"}, 0, header + a + "\t3\t%Cafe\tCafé\tCHECK\n"},
        {{"search", "nowhere"}, 1, header},
        {{"search", ""}, 1, header},
        {{"search"}, 2, ""},
        {{"search", "a", "b"}, 2, ""},
        {{"search", "a", "--field", "text"}, 2, ""},
        {{"search", "a", "--order", "name"}, 2, ""},
        {{"index", "extra"}, 2, ""},
    };
    // Each case twice: first by the scan of the catalogue (the index is removed), then by the
    // index that the first run left.
    for (const auto& c : cases) {
        std::string all;
        for (const auto& arg : c.args) all += "[" + arg + "]";
        SCOPED_TRACE(all);
        fs::remove(cat + "/" + SearchIndexFileName);
        const auto scanned = run(c.args);
        EXPECT_EQ(scanned.status, c.status) << scanned;
        EXPECT_EQ(scanned.out, c.out);
        const bool searched = c.status != 2 && !c.args[1].empty();
        if (!searched) continue;
        EXPECT_NE(scanned.err.find(NotCurrentNote), std::string::npos) << scanned;
        EXPECT_EQ(std::count(scanned.err.begin(), scanned.err.end(), '\n'), 1) << scanned;
        EXPECT_TRUE(fs::exists(cat + "/" + SearchIndexFileName));
        const auto indexed = run(c.args);
        EXPECT_EQ(indexed.status, c.status) << indexed;
        EXPECT_EQ(indexed.out, c.out);
        EXPECT_EQ(indexed.err, "");
    }
}

TEST_F(SearchCli, QuietSearchSaysNothingAndIndexBuildsOrSaysWhyNot) {
    auto r = run({"--quiet", "search", "table"});
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(searchIndexCurrent(cat));

    // Imported again: stale, and the index command brings it up to date.
    dir.write("tpl/c.tpl", "#TEMPLATE(C,'third')\n#PROMPT('Table',TEXT),%New\n");
    ASSERT_EQ(run({"--quiet", "import", dir.file("tpl")}).status, 0);
    EXPECT_FALSE(searchIndexCurrent(cat));
    r = run({"index"});
    EXPECT_TRUE(r.clean()) << r;
    EXPECT_TRUE(searchIndexCurrent(cat));
    r = run({"search", "new", "--field", "symbol"});
    EXPECT_TRUE(r.clean()) << r;
    EXPECT_NE(r.out.find("%New"), std::string::npos);

    // Without a catalogue, both fail with a reason: search with grep's trouble, index as the
    // other commands fail.
    TempDir empty;
    for (const auto& [args, status] : {std::pair{std::vector<std::string>{"search", "x"}, 2},
                                       std::pair{std::vector<std::string>{"index"}, 1}}) {
        r = test::runCli(args, empty.path());
        EXPECT_EQ(r.status, status) << r;
        EXPECT_NE(r.err, "");
    }
    // A directory that cannot take the index: the listing stands, the index stays missing.
    if (::geteuid() != 0) {
        fs::remove(cat + "/" + SearchIndexFileName);
        fs::permissions(cat, fs::perms::owner_write, fs::perm_options::remove);
        r = run({"index"});
        EXPECT_EQ(r.status, 1) << r;
        EXPECT_NE(r.err.find("cannot"), std::string::npos) << r;
        fs::permissions(cat, fs::perms::owner_write, fs::perm_options::add);
    }
}

}  // namespace
}  // namespace velloran
