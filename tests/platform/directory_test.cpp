#include "platform/text/directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <ctime>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace velloran {
namespace {

using test::CurrentDir;
using test::TempDir;

std::vector<std::string> names(const Queue<DirectoryEntry>& listing) {
    std::vector<std::string> out;
    for (const auto& entry : listing) out.emplace_back(entry.NAME.value());
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> list(std::string_view pattern) {
    Queue<DirectoryEntry> listing;
    listDirectory(listing, pattern);
    EXPECT_EQ(lastError(), error::NoError) << pattern;
    return names(listing);
}

TEST(MatchesPattern, StarsQuestionMarksAndLetterCase) {
    struct Case {
        std::string_view name;
        std::string_view pattern;
        bool matches;
    } const cases[] = {
        {"base.tpl", "*.tp*", true},
        {"BASE.TPL", "*.tp*", true},
        {"base.TpW", "*.TP*", true},
        {"base.tp", "*.tp*", true},
        {".tpl", "*.tp*", true},
        {"a.b.tpl", "*.tp*", true},
        {"base.tpl.bak", "*.tp*", true},
        {"base.txt", "*.tp*", false},
        {"basetpl", "*.tp*", false},
        {"base.t", "*.tp*", false},
        {"tplx.tpl", "tpl*.tp*", true},
        {"TPLX.TPL", "tpl*.tp*", true},
        {"xtpl.tpl", "tpl*.tp*", false},
        {"abc", "a?c", true},
        {"ac", "a?c", false},
        {"abbc", "a?c", false},
        {"a\xC3\xA9"
         "c",
         "a?c", true},  // '?' takes one character, not one byte
        {"\xC3\xA9", "?", true},
        {"\xC3\xA9", "??", false},
        {"\xC3\x89T\xC3\x89", "\xC3\x89t*", true},
        {"\xC3\xA9t\xC3\xA9", "\xC3\x89t*", false},  // only ASCII letters fold
        {"", "*", true},
        {"", "", true},
        {"a", "", false},
        {"abc", "***", true},
        {"abc", "abc", true},
        {"abcd", "abc", false},
        {"abc", "abcd", false},
        {"abc", "a*?*c", true},
        {"ac", "a*?*c", false},
        {"mississippi", "m*iss*ppi", true},
        {"mississippi", "m*iss*ppx", false},
        {std::string_view("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"),
         "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b", false},
        {std::string_view("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab"),
         "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " ~ " + std::string(c.pattern));
        EXPECT_EQ(matchesPattern(c.name, c.pattern), c.matches);
    }
}

class ListDirectoryTest : public ::testing::Test {
protected:
    TempDir dir_;
};

TEST_F(ListDirectoryTest, ListsOrdinaryFilesAndLinksToThem) {
    dir_.write("a.tpl", "a");
    dir_.write("B.TPL", "b");
    dir_.write("c.tpw", "c");
    dir_.write("notes.txt", "notes");
    dir_.write(".hidden.tpl", "h");
    dir_.write("sub.tpl/inner.tpl", "i");  // a directory matching the pattern, not searched
    ASSERT_EQ(symlink("notes.txt", dir_.file("link.tpl").c_str()), 0);
    ASSERT_EQ(symlink("sub.tpl", dir_.file("dirlink.tpl").c_str()), 0);
    ASSERT_EQ(symlink("missing", dir_.file("dead.tpl").c_str()), 0);
    ASSERT_EQ(symlink("loop.tpl", dir_.file("loop.tpl").c_str()), 0);
    ASSERT_EQ(mkfifo(dir_.file("fifo.tpl").c_str(), 0644), 0);

    const std::vector<std::string> expected = {"B.TPL", "a.tpl", "c.tpw", "link.tpl"};
    EXPECT_EQ(list(dir_.path() + "/*.tp*"), expected);
    // Slashes inside the directory part are taken as they are.
    EXPECT_EQ(list(dir_.path() + "//*.TP*"), expected);
}

TEST_F(ListDirectoryTest, FillsEntryFields) {
    const auto longName = dir_.write("averylongname.tpl", "12345");
    std::tm local{};
    local.tm_year = 2021 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 4;
    local.tm_hour = 5;
    local.tm_min = 6;
    local.tm_sec = 7;
    local.tm_isdst = -1;
    const timespec times[2] = {{0, UTIME_OMIT}, {std::mktime(&local), 890'000'000}};
    ASSERT_EQ(utimensat(AT_FDCWD, longName.c_str(), times, 0), 0);
    // A sparse file larger than a 32-bit size can say.
    const int fd = ::open(dir_.file("huge.tpl").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 3LL << 30), 0);
    ::close(fd);

    Queue<DirectoryEntry> listing;
    listDirectory(listing, dir_.path() + "/*.tpl");
    ASSERT_EQ(lastError(), error::NoError);
    ASSERT_EQ(listing.count(), 2);
    const DirectoryEntry* small = listing.get(1);
    const DirectoryEntry* huge = listing.get(2);
    if (small->NAME == "huge.tpl") std::swap(small, huge);
    EXPECT_EQ(small->NAME.value(), "averylongname.tpl");
    EXPECT_EQ(small->SHORTNAME.value(), "averylongnam");
    EXPECT_EQ(small->DATE, 20210304);
    EXPECT_EQ(small->TIME, 5060789);
    EXPECT_EQ(small->SIZE, 5);
    EXPECT_EQ(small->ATTRIB, 0);
    EXPECT_EQ(huge->SHORTNAME.value(), "huge.tpl");
    EXPECT_EQ(huge->SIZE, INT32_MAX);
}

TEST_F(ListDirectoryTest, DirectoryPrefixWithoutSeparatorMatchesNameBeginnings) {
    dir_.write("dir/tplA.tpl", "");
    dir_.write("dir/other.tpl", "");
    dir_.write("dirx.tpl", "");
    dir_.write("other.tpl", "");
    EXPECT_EQ(list(dir_.path() + "/dir/tpl*.tp*"), std::vector<std::string>{"tplA.tpl"});
    EXPECT_EQ(list(dir_.path() + "/dir*.tp*"), std::vector<std::string>{"dirx.tpl"});
}

TEST_F(ListDirectoryTest, NoDirectoryPartMeansTheCurrentDirectory) {
    dir_.write("here.tpl", "");
    dir_.write("sub/there.tpl", "");
    CurrentDir current(dir_.path());
    EXPECT_EQ(list("*.tp*"), std::vector<std::string>{"here.tpl"});
    EXPECT_EQ(list("sub/*.tp*"), std::vector<std::string>{"there.tpl"});
}

TEST_F(ListDirectoryTest, AppendsToTheListingAndSucceedsWithoutMatches) {
    dir_.write("one.tpl", "");
    Queue<DirectoryEntry> listing;
    listing.add(DirectoryEntry{});
    listDirectory(listing, dir_.path() + "/*.tp*");
    EXPECT_EQ(lastError(), error::NoError);
    EXPECT_EQ(listing.count(), 2);
    listDirectory(listing, dir_.path() + "/*.none");
    EXPECT_EQ(lastError(), error::NoError);
    EXPECT_EQ(listing.count(), 2);
}

TEST_F(ListDirectoryTest, UnreadableDirectoryIsError2AndLeavesTheListing) {
    const auto file = dir_.write("file.tpl", "");
    ASSERT_EQ(mkdir(dir_.file("closed").c_str(), 0), 0);
    std::vector<std::string> patterns = {dir_.path() + "/missing/*.tp*", file + "/*.tp*"};
    if (geteuid() != 0) patterns.push_back(dir_.path() + "/closed/*.tp*");
    for (const auto& pattern : patterns) {
        SCOPED_TRACE(pattern);
        Queue<DirectoryEntry> listing;
        listing.add(DirectoryEntry{});
        listDirectory(listing, pattern);
        EXPECT_EQ(lastError(), error::FileNotFound);
        EXPECT_EQ(listing.count(), 1);
    }
}

}  // namespace
}  // namespace velloran
