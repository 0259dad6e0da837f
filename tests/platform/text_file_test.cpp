#include "platform/text/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/share_lock.h"
#include "platform/text/encoding.h"
#include "support/repeat.h"
#include "support/temp_dir.h"

namespace velloran {
namespace {

using test::repeat;

using namespace std::string_literals;
using test::TempDir;

constexpr std::uint8_t ReadDenyWrite = open_mode::ReadOnly | open_mode::DenyWrite;  // 0x20

struct Lines {
    std::vector<std::string> decoded;  // line()
    std::vector<std::string> raw;      // rawLine()
    ErrorCode end = -1;                // the error of the next() that returned false
};

// If the open fails, the first next() returns false, so the caller gets no lines and FileNotOpen
// as the end.
Lines readAll(const std::string& path, std::string_view options = "/FILEBUFFERS=5000") {
    TextFile file(options);
    file.setName(path);
    file.open(ReadDenyWrite);
    EXPECT_EQ(lastError(), error::NoError) << path;
    Lines lines;
    while (file.next()) {
        // Both forms are copied into strings here, because the following next() replaces the
        // current record.
        lines.decoded.emplace_back(file.line());
        lines.raw.emplace_back(file.rawLine());
    }
    // Taken before close(), which sets lastError() anew.
    lines.end = lastError();
    file.close();
    return lines;
}

// The descriptor this process has open on `path`, or -1.
int descriptorOf(const std::string& path) {
    // Each entry of /proc/self/fd is a link to the open file. The kernel gives the resolved
    // absolute path, so `path` must be absolute and free of symbolic links to match.
    for (int fd = 0; fd < 1024; ++fd) {
        char target[PATH_MAX];
        const auto n =
            readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target);
        // readlink() returns -1 for a number that is not open and adds no terminating NUL, hence
        // the test of n and the view of exactly n bytes.
        if (n > 0 && std::string_view(target, static_cast<std::size_t>(n)) == path) return fd;
    }
    return -1;
}

class TextFileTest : public ::testing::Test {
protected:
    TempDir dir_;
};

// A line feed ends a record instead of starting one, so "a\nb\n" gives two records, not a third
// empty one. Only a single CR directly before the LF belongs to the line end.
TEST_F(TextFileTest, SplitsLinesAtLineFeeds) {
    struct Case {
        const char* name;
        std::string content;
        std::vector<std::string> lines;  // as rawLine() gives them
    } const cases[] = {
        {"LF", "a\nb\n", {"a", "b"}},
        {"CRLF", "a\r\nb\r\n", {"a", "b"}},
        {"lone CR stays in the line", "a\rb\n", {"a\rb"}},
        {"CR ending a last line without LF stays", "a\nb\r", {"a", "b\r"}},
        {"last line without LF", "a\nb", {"a", "b"}},
        {"empty file", "", {}},
        {"only LF", "\n", {""}},
        {"empty lines", "\n\r\n\n", {"", "", ""}},
        {"CR CR LF drops one CR", "a\r\r\n", {"a\r"}},
        {"trailing blanks kept in raw", "x  \n", {"x  "}},
        {"NUL kept in raw", "a\0b\n"s, {"a\0b"s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto* options : {"/FILEBUFFERS=5000", "/FILEBUFFERS=1"}) {
            SCOPED_TRACE(options);
            const auto lines = readAll(dir_.write("lines.tpl", c.content), options);
            EXPECT_EQ(lines.raw, c.lines);
            EXPECT_EQ(lines.end, error::NoMoreRecords);
        }
    }
}

// The encoding is chosen for each line by itself: in this one file the E9 of the third line is
// read as Windows-1252, while the fifth line is kept as UTF-8. The last line is all blanks and
// becomes an empty record, not a missing one.
TEST_F(TextFileTest, LineIsDecodedWithoutTrailingBlanks) {
    const auto lines =
        readAll(dir_.write("t.tpl", "x  \nn\0l\ncaf\xE9  \n\x80 5\n\xC3\xA9t\xC3\xA9\r\n  \n"s));
    const std::vector<std::string> expected = {
        "x", "n\xEF\xBF\xBDl", "café", "€ 5", "été", "",
    };
    EXPECT_EQ(lines.decoded, expected);
}

// Every long line is followed by "next", which must be the next record.
TEST_F(TextFileTest, LongLinesKeepTheirFirst4096Characters) {
    const std::string a4096(4096, 'a');
    // The limit counts characters, so the raw size depends on their width: 4096 four-byte
    // characters take 16384 bytes, and one "a" with 4095 of them takes 1 + 4095 * 4 = 16381. A CR
    // before the LF does not count towards the limit.
    struct Case {
        const char* name;
        std::string line;
        std::string decoded;   // the first record's line()
        std::size_t rawBytes;  // rawLine().size()
    } const cases[] = {
        {"exactly 4096", a4096, a4096, 4096},
        {"exactly 4096 with CRLF", a4096 + "\r", a4096, 4096},
        {"4097", a4096 + "b", a4096, 4096},
        {"5 MB", std::string(5 << 20, 'a'), a4096, 4096},
        {"5 MB ending in CR", std::string(5 << 20, 'a') + "\r", a4096, 4096},
        {"two-byte characters cut at characters", repeat("é", 5000), repeat("é", 4096), 8192},
        {"exactly 4096 two-byte characters", repeat("é", 4096) + "\r", repeat("é", 4096), 8192},
        {"four-byte characters", repeat("😀", 5000), repeat("😀", 4096), 16384},
        {"four-byte characters after one byte", "a" + repeat("😀", 5000), "a" + repeat("😀", 4095),
         16381},
        {"Windows-1252 cut at characters", std::string(5000, '\xE9'), repeat("é", 4096), 4096},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir_.write("long.tpl", c.line + "\nnext\n");
        for (const auto* options : {"/FILEBUFFERS=5000", "/FILEBUFFERS=1"}) {
            SCOPED_TRACE(options);
            const auto lines = readAll(path, options);
            // The rest of a long line must be skipped, not handed out as further records: the 5 MB
            // line would otherwise give 1280 pieces of 4096 bytes. The check also guards the
            // indexing below.
            ASSERT_EQ(lines.decoded.size(), 2u);
            // Compared inside EXPECT_TRUE because a failing EXPECT_EQ would print both strings of
            // thousands of characters.
            EXPECT_TRUE(lines.decoded[0] == c.decoded);
            EXPECT_EQ(lines.raw[0].size(), c.rawBytes);
            EXPECT_EQ(lines.decoded[1], "next");
        }
    }
}

TEST_F(TextFileTest, LinesSpanningBufferRefills) {
    // With one 512-byte buffer, these put a line's end, its CR or its LF right at a refill.
    std::string content = std::string(511, 'x') + "\r\n" + std::string(512, 'y') + "\n" +
                          std::string(510, 'z') + "\n" + "w\n";
    std::vector<std::string> expected = {std::string(511, 'x'), std::string(512, 'y'),
                                         std::string(510, 'z'), "w"};
    for (int i = 0; i < 400; ++i) {
        std::string line;
        // Lengths run from 0 to below 1300, so some lines are empty and others span several small
        // buffers, yet none reaches the 4096-character limit. The first letter moves on with i,
        // which makes swapped or merged lines show up.
        for (int k = 0; k < (i * 37) % 1300; ++k)
            line.push_back(static_cast<char>('a' + (i + k) % 26));
        expected.push_back(line);
        content += line + (i % 3 == 0 ? "\r\n" : "\n");
    }
    content += "last";
    expected.push_back("last");
    const auto path = dir_.write("span.tpl", content);
    // Odd option texts fall back to sensible buffer sizes and read the same lines.
    for (const auto* options : {"/FILEBUFFERS=1", "/FILEBUFFERS=3", "/filebuffers = 2",
                                "/FILEBUFFERS=0", "/FILEBUFFERS=-4", "/FILEBUFFERS=99999999999",
                                "/FILEBUFFERS=abc/OTHER=1", "", "/FILEBUFFERS=5000"}) {
        SCOPED_TRACE(options);
        const auto lines = readAll(path, options);
        EXPECT_TRUE(lines.raw == expected);
        EXPECT_EQ(lines.end, error::NoMoreRecords);
    }
}

// A mode that includes writing is refused even though the file itself is writable, whatever its
// sharing part says. A path that runs through a plain file counts as not found, like a missing
// directory.
TEST_F(TextFileTest, OpenFailures) {
    const auto file = dir_.write("plain.tpl", "x\n");
    ASSERT_EQ(mkdir(dir_.file("sub.tpl").c_str(), 0755), 0);
    // A plain open of a FIFO for reading blocks until a writer appears, so this case would hang if
    // open() waited for one.
    ASSERT_EQ(mkfifo(dir_.file("fifo.tpl").c_str(), 0644), 0);
    struct Case {
        const char* name;
        std::string path;
        std::uint8_t mode;
        ErrorCode error;
    } const cases[] = {
        {"missing", dir_.file("missing.tpl"), ReadDenyWrite, error::FileNotFound},
        {"missing directory", dir_.file("nodir/x.tpl"), ReadDenyWrite, error::FileNotFound},
        {"below a file", file + "/x.tpl", ReadDenyWrite, error::FileNotFound},
        {"empty name", "", ReadDenyWrite, error::FileNotFound},
        {"directory", dir_.file("sub.tpl"), ReadDenyWrite, error::AccessDenied},
        {"FIFO without writer", dir_.file("fifo.tpl"), ReadDenyWrite, error::AccessDenied},
        {"read-write", file, 0x22, error::AccessDenied},
        {"write-only", file, 0x21, error::AccessDenied},
        {"read-write deny all", file, 0x12, error::AccessDenied},
        {"read-write deny none", file, 0x42, error::AccessDenied},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TextFile text;
        text.setName(c.path);
        text.open(c.mode);
        EXPECT_EQ(lastError(), c.error);
        EXPECT_FALSE(text.isOpen());
        // next() on a file that is not open replaces the error of the failed open, which is why
        // that error is checked first.
        EXPECT_FALSE(text.next());
        EXPECT_EQ(lastError(), error::FileNotOpen);
    }
}

TEST_F(TextFileTest, UnreadableFileIsRefused) {
    // Permission bits do not stop root from reading, so the refusal could not be seen.
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    const auto path = dir_.write("secret.tpl", "x\n");
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    TextFile file;
    file.setName(path);
    file.open(ReadDenyWrite);
    EXPECT_EQ(lastError(), error::AccessDenied);
    EXPECT_FALSE(file.isOpen());
}

// Opening must not ask for write access, not even to place the sharing marks, or an ordinary user
// could not read such a file.
TEST_F(TextFileTest, ReadOnlyFileOpensForReading) {
    const auto path = dir_.write("ro.tpl", "only\n");
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    TextFile file;
    file.setName(path);
    file.open(ReadDenyWrite);
    ASSERT_EQ(lastError(), error::NoError);
    ASSERT_TRUE(file.next());
    EXPECT_EQ(file.line(), "only");
}

TEST_F(TextFileTest, SharingModesOfOtherOpenersAreHonoured) {
    const auto path = dir_.write("shared.tpl", "x\n");
    struct Case {
        const char* name;
        std::uint8_t held;  // the mode another opener holds
        std::uint8_t mode;  // the text file's
        ErrorCode error;
    } const cases[] = {
        {"other denies all", 0x12, ReadDenyWrite, error::FileLocked},
        {"other denies read", 0x30, 0x40, error::FileLocked},
        {"other writes, we deny write", 0x22, ReadDenyWrite, error::FileLocked},
        {"other writes, we deny nothing", 0x22, 0x40, error::NoError},
        {"both read and deny write", 0x20, ReadDenyWrite, error::NoError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A separate descriptor in this same process is enough to act as the other opener, so no
        // child process is needed.
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ShareLock other;
        ASSERT_EQ(other.acquire(fd, c.held), error::NoError);
        TextFile file;
        file.setName(path);
        file.open(c.mode);
        EXPECT_EQ(lastError(), c.error);
        EXPECT_EQ(file.isOpen(), c.error == error::NoError);
        // Released while the descriptor is still open, since the lock works on it.
        other.release();
        ::close(fd);
    }
}

// The second object is opened again after its refusal without a new setName(): a failed open
// leaves it closed but keeps the name.
TEST_F(TextFileTest, OpenersReleaseTheirMarksOnClose) {
    const auto path = dir_.write("shared.tpl", "x\n");
    TextFile first;
    first.setName(path);
    first.open(open_mode::ReadOnly | open_mode::DenyAll);
    ASSERT_EQ(lastError(), error::NoError);
    TextFile second;
    second.setName(path);
    second.open(ReadDenyWrite);
    EXPECT_EQ(lastError(), error::FileLocked);
    first.close();
    EXPECT_EQ(lastError(), error::NoError);
    second.open(ReadDenyWrite);
    EXPECT_EQ(lastError(), error::NoError);
}

TEST_F(TextFileTest, EndRestartAndClose) {
    TextFile file("/FILEBUFFERS=1");
    file.setName(dir_.write("t.tpl", "one\ntwo\n"));
    file.open(ReadDenyWrite);
    ASSERT_EQ(lastError(), error::NoError);
    // The refused second open leaves the file open and at its start, as the two reads below show.
    file.open(ReadDenyWrite);
    EXPECT_EQ(lastError(), error::AlreadyOpen);
    ASSERT_TRUE(file.next());
    ASSERT_TRUE(file.next());
    EXPECT_FALSE(file.next());
    EXPECT_EQ(lastError(), error::NoMoreRecords);
    EXPECT_EQ(file.line(), "two");  // a failed read leaves the record as it was
    EXPECT_FALSE(file.next());
    EXPECT_EQ(lastError(), error::NoMoreRecords);

    // Going back to the start clears the end state and the error, so reading resumes with the
    // first line without a new open.
    file.setToStart();
    EXPECT_EQ(lastError(), error::NoError);
    ASSERT_TRUE(file.next());
    EXPECT_EQ(file.line(), "one");

    file.close();
    EXPECT_EQ(lastError(), error::NoError);
    EXPECT_FALSE(file.isOpen());
    // Closing twice does no harm but is reported, unlike the first close.
    file.close();
    EXPECT_EQ(lastError(), error::FileNotOpen);
    // Opening again needs no new name and starts from the first line, not from where reading
    // stopped.
    file.open(ReadDenyWrite);
    ASSERT_TRUE(file.next());
    EXPECT_EQ(file.line(), "one");
}

TEST_F(TextFileTest, ReadErrorIsADriverErrorAndKeepsTheLineBefore) {
    // The first 512-byte read brings "first\n" and only 506 of the 2000 x's, so the second next()
    // has to read again and meets the changed descriptor.
    const auto path = dir_.write("t.tpl", "first\n" + std::string(2000, 'x') + "\n");
    TextFile file("/FILEBUFFERS=1");
    file.setName(path);
    file.open(ReadDenyWrite);
    ASSERT_EQ(lastError(), error::NoError);
    ASSERT_TRUE(file.next());
    // Put a directory under the file's descriptor: the next read fails with EISDIR.
    const int fd = descriptorOf(path);
    ASSERT_GE(fd, 0);
    const int directory = ::open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(directory, 0);
    // dup2() swaps what the number refers to and keeps the number, so the TextFile goes on using
    // it without noticing.
    ASSERT_EQ(dup2(directory, fd), fd);
    ::close(directory);

    EXPECT_FALSE(file.next());
    EXPECT_EQ(lastError(), error::DriverError);
    // The driver error code is the errno value written as decimal text.
    EXPECT_EQ(driverErrorCode(), std::to_string(EISDIR));
    EXPECT_FALSE(driverErrorText().empty());
    EXPECT_EQ(file.line(), "first");
    // Trying again must give the same error: a failed read is not to be mistaken for the end of
    // the file.
    EXPECT_FALSE(file.next());
    EXPECT_EQ(lastError(), error::DriverError);
    file.close();
}

// A line counts as UTF-8 only if all of it is valid; otherwise each byte is read as Windows-1252.
// Overlong forms, surrogates and values above U+10FFFF are invalid, so they come out as separate
// characters. A NUL becomes U+FFFD in either encoding.
TEST(DecodeLine, Utf8KeptElseWindows1252) {
    struct Case {
        const char* name;
        std::string bytes;
        // Counts characters of the result, not bytes: three NULs with a limit of 2 give two
        // U+FFFD, six bytes in all.
        std::int64_t max;
        // Says that the reader cut the line, so an unfinished character at its end is dropped
        // instead of spoiling the line: "ab\xE2\x82" gives "ab" when cut, but "abâ‚" when whole.
        // This excuses only the end; an invalid byte earlier still makes the line Windows-1252.
        bool truncated;
        std::string decoded;
    } const cases[] = {
        {"ascii", "abc", 10, false, "abc"},
        {"ascii cut", "abcdef", 4, false, "abcd"},
        {"zero width", "abc", 0, false, ""},
        {"NUL", "a\0b"s, 10, false,
         "a\xEF\xBF\xBD"
         "b"},
        {"NUL counts one character", "\0\0\0"s, 2, false, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"valid UTF-8", "été €😀", 10, false, "été €😀"},
        {"valid UTF-8 with NUL", "é\0"s, 10, false, "é\xEF\xBF\xBD"},
        {"valid UTF-8 cut at characters", "ééé", 2, false, "éé"},
        {"lone E9", "caf\xE9", 10, false, "café"},
        {"0x80", "\x80", 10, false, "€"},
        {"Windows-1252 with NUL", "\xE9\0"s, 10, false, "é\xEF\xBF\xBD"},
        {"Windows-1252 cut at characters", "\xE9\xE9\xE9", 2, false, "éé"},
        {"one bad byte makes the whole line Windows-1252", "\xC3\xA9\xE9", 10, false, "Ã©é"},
        {"high Latin-1", "\xA0\xFF", 10, false, "\xC2\xA0ÿ"},
        {"overlong two-byte", "\xC0\xAF", 10, false, "À¯"},
        {"overlong three-byte", "\xE0\x80\xAF", 10, false, "à€¯"},
        {"overlong four-byte", "\xF0\x80\x80\xAF", 10, false, "ð€€¯"},
        {"surrogate", "\xED\xA0\x80", 10, false, "í\xC2\xA0€"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", 10, false, "ô\xC2\x90€€"},
        {"F5 lead", "\xF5\x80\x80\x80", 10, false, "õ€€€"},
        {"largest code point", "\xF4\x8F\xBF\xBF", 10, false, "\xF4\x8F\xBF\xBF"},
        {"incomplete at end", "ab\xE2\x82", 10, false, "abâ‚"},
        {"incomplete at end of a cut line", "ab\xE2\x82", 10, true, "ab"},
        {"bad continuation of a cut line", "ab\xE2\x41", 10, true, "abâA"},
        {"invalid earlier in a cut line",
         "\xE9"
         "b\xE2\x82",
         10, true, "ébâ‚"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeLine(c.bytes, c.max, c.truncated), c.decoded);
    }
}

TEST(DecodeLine, Windows1252HighControlRange) {
    // Indexed by byte - 0x80. The five bytes without a character in Windows-1252 keep their number
    // as a control character: 0x81 becomes U+0081, which is C2 81 in UTF-8.
    const char* const expected[32] = {
        "€", "\xC2\x81", "‚",        "ƒ", "„",        "…",        "†", "‡",        "ˆ", "‰", "Š",
        "‹", "Œ",        "\xC2\x8D", "Ž", "\xC2\x8F", "\xC2\x90", "‘", "’",        "“", "”", "•",
        "–", "—",        "˜",        "™", "š",        "›",        "œ", "\xC2\x9D", "ž", "Ÿ",
    };
    // A lone byte in this range can only be a continuation byte in UTF-8, so each one is invalid
    // there and goes through the Windows-1252 table.
    for (int byte = 0x80; byte < 0xA0; ++byte) {
        SCOPED_TRACE(byte);
        EXPECT_EQ(decodeLine(std::string(1, static_cast<char>(byte)), 10), expected[byte - 0x80]);
    }
}

}  // namespace
}  // namespace velloran
