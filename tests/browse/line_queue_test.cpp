#include "browse/line_queue.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/share_lock.h"
#include "platform/text/encoding.h"
#include "support/repeat.h"
#include "support/temp_dir.h"

namespace velloran {
namespace {

using test::repeat;

using test::TempDir;

std::vector<std::string> texts(const LineQueue& queue) {
    std::vector<std::string> out;
    for (std::int32_t n = 1; n <= queue.lines(); ++n) out.emplace_back(queue.text(n));
    return out;
}

class LineQueueTest : public ::testing::Test {
protected:
    TempDir dir_;

    // The queue is returned after the TextFile is gone, so its text must not depend on the file
    // object. The check that the file is closed also covers loads that fail, such as a missing or
    // locked file.
    LineQueue load(const std::string& path) {
        TextFile file("/FILEBUFFERS=5000");
        file.setName(path);
        LineQueue queue;
        loadLines(file, queue);
        EXPECT_FALSE(file.isOpen());
        return queue;
    }
    LineQueue loadContent(std::string_view content) {
        return load(dir_.write("viewed.tpl", content));
    }
};

TEST_F(LineQueueTest, HoldsEveryLineNumberedFromOneAsTheListReadsThem) {
    // One file covers four endings: CR LF, an empty line, blanks before the line end, which are
    // dropped, and a last line with no line end, which still counts.
    const LineQueue queue =
        loadContent("#TEMPLATE(Base,'Base')\r\n\n  #PROMPT('Name:',@s20),%Name   \n\tlast");
    EXPECT_EQ(texts(queue), (std::vector<std::string>{"#TEMPLATE(Base,'Base')", "",
                                                      "  #PROMPT('Name:',@s20),%Name", "\tlast"}));
    ASSERT_EQ(queue.count(), 4);
    for (int row = 0; row < queue.count(); ++row) {
        SCOPED_TRACE(row);
        // Column 0 is the line number and column 1 the text; row 0 therefore pairs with text(1).
        EXPECT_EQ(queue.value(row, 0), FieldValue(std::int64_t{row + 1}));  // LOC:TQLINENR
        EXPECT_EQ(queue.value(row, 1), FieldValue(std::string(queue.text(row + 1))));
    }
    EXPECT_EQ(queue.value(0, 2), FieldValue(std::string()));  // no field beyond the two
}

TEST_F(LineQueueTest, CutsLinesAfter1024Characters) {
    struct Case {
        const char* name;
        std::string line;      // as the file holds it
        // The limit counts characters, not bytes: 1500 two-byte characters are cut to 1024, which
        // is 2048 bytes. Trailing blanks go after the cut: 1020 letters and 7 blanks are cut to
        // 1024 characters, of which the last 4 are blanks, and 1020 remain.
        std::string expected;  // the entry's text
    } const cases[] = {
        {"ASCII", repeat("a", 1500), repeat("a", 1024)},
        {"exactly 1024 kept whole", repeat("b", 1024), repeat("b", 1024)},
        {"two-byte characters", repeat("\xC3\xA9", 1500), repeat("\xC3\xA9", 1024)},
        {"four-byte characters", repeat("\xF0\x9F\x98\x80", 1100),
         repeat("\xF0\x9F\x98\x80", 1024)},
        {"a character across the cut stays whole", repeat("c", 1023) + "\xE2\x82\xAC" + "tail",
         repeat("c", 1023) + "\xE2\x82\xAC"},
        {"Windows-1252 line decoded, then cut", repeat("\xE9", 1500), repeat("\xC3\xA9", 1024)},
        {"blanks before the cut are dropped", repeat("d", 1020) + "       tail", repeat("d", 1020)},
        {"leading blanks kept", "   x", "   x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LineQueue queue = loadContent("first\n" + c.line + "\nthird\n");
        ASSERT_EQ(queue.lines(), 3);
        EXPECT_EQ(queue.text(2), c.expected);
        EXPECT_EQ(queue.text(3), "third");  // the rest of a long line never becomes a line
    }
}

TEST_F(LineQueueTest, TextIsWhatTheTextFileDecodes) {
    // Lines that need no decoding are taken as read; every other line is decoded as the text
    // file decodes it. Both must give the same text.
    struct Case {
        const char* name;
        // A std::string, so that a line can hold a NUL: the explicit length 12 covers "before",
        // the NUL and "after", where a plain literal would end at the NUL.
        std::string line;
    } const cases[] = {
        {"ASCII", "  #AT(%Init) ! fine"},
        {"valid UTF-8 of every length", "a\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF"},
        {"NUL", std::string("before\0after", 12)},
        {"Windows-1252", "caf\xE9 \x80 \x9F"},
        {"overlong form", "x\xC0\x80y"},
        {"overlong three-byte form", "x\xE0\x80\xAFy"},
        {"surrogate", "x\xED\xA0\x80y"},
        {"above U+10FFFF", "x\xF4\x90\x80\x80y"},
        {"lone continuation byte", "x\x80y"},
        {"sequence cut by the line's end", "end \xE2\x82"},
        {"trailing blanks", "text \xC3\xA9   "},
        {"CR inside", "a\rb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LineQueue queue = loadContent(c.line + "\n");
        ASSERT_EQ(queue.lines(), 1);
        // The decoded text is not spelled out per case; what is tested is that the queue and
        // decodeLine() agree.
        EXPECT_EQ(queue.text(1), trimTrailing(decodeLine(c.line, TextFile::LineWidth)));
    }
}

TEST_F(LineQueueTest, FilesThatGiveNoLinesLeaveItEmpty) {
    struct Case {
        const char* name;
        std::string path;
    } const cases[] = {
        {"empty file", dir_.write("empty.tpl", "")},
        {"missing file", dir_.file("gone.tpl")},
        {"a directory", dir_.path()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LineQueue queue = load(c.path);
        EXPECT_EQ(queue.count(), 0);
        // With no lines there is no row to fall back on, so the answer is 0 and not the first row.
        EXPECT_EQ(queue.rowOf(1), 0);
    }
}

TEST_F(LineQueueTest, OpensForReadingOnly) {
    const std::string path = dir_.write("locked.tpl", "one\ntwo\n");
    // Without write permission an ordinary user can open the file only for reading, so the two
    // lines appear only if the load asks for no more than that.
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    EXPECT_EQ(load(path).lines(), 2);  // a read-only template shows its text

    // Another opener that denies reading keeps the viewer out: nothing is shown.
    TextFile holder("/FILEBUFFERS=1");
    holder.setName(path);
    holder.open(open_mode::ReadOnly | open_mode::DenyAll);
    // Proves that the holder really has the file; otherwise the empty result below could have
    // another cause.
    ASSERT_EQ(lastError(), error::NoError);
    EXPECT_EQ(load(path).lines(), 0);
    holder.close();
    // Others reading alongside the viewer are fine.
    holder.open(open_mode::ReadOnly | open_mode::DenyNone);
    EXPECT_EQ(load(path).lines(), 2);
}

TEST_F(LineQueueTest, LoadingAgainReplacesTheEntries) {
    const std::string path = dir_.write("changing.tpl", "1\n2\n3\n4\n");
    TextFile file;
    file.setName(path);
    LineQueue queue;
    loadLines(file, queue);
    ASSERT_EQ(queue.lines(), 4);
    dir_.write("changing.tpl", "x\ny\n");
    // The same file object and queue are used again: the file must be opened afresh and the four
    // old entries dropped, not added to.
    loadLines(file, queue);
    EXPECT_EQ(texts(queue), (std::vector<std::string>{"x", "y"}));
}

// rowOf() counts rows from 1 and clamps to the lines there are: with five lines, 6 gives 5 and -7
// gives 1.
TEST_F(LineQueueTest, RowOfALineNumber) {
    LineQueue queue;
    for (const char* text : {"a", "b", "c", "d", "e"}) ASSERT_TRUE(queue.append(text));
    struct Case {
        std::int32_t lineNumber;
        std::int32_t row;
    } const cases[] = {
        {1, 1}, {3, 3},       {5, 5},
        {6, 5}, {1000000, 5},  // the file has become shorter: its last line
        {0, 1}, {-7, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lineNumber);
        EXPECT_EQ(queue.rowOf(c.lineNumber), c.row);
    }
}

TEST_F(LineQueueTest, MemoryFollowsTheFileNotTheLineCount) {
    // A fixed entry of 1,028 bytes a line would take 100 MB and more for each of these.
    struct Case {
        const char* name;
        std::string content;
        std::string last;  // the last line's text
    } const cases[] = {
        {"numbered lines",
         [] {
             std::string out;
             for (int i = 1; i <= 100000; ++i) out += "line " + std::to_string(i) + "\n";
             return out;
         }(),
         "line 100000"},
        {"empty lines", std::string(200000, '\n'), ""},
        {"Windows-1252 that takes three bytes a character decoded",
         repeat(repeat("\x80", 40) + "\n", 5000), repeat("\xE2\x82\xAC", 40)},
        {"one-character lines of Windows-1252", repeat("\x80\n", 100000), "\xE2\x82\xAC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LineQueue queue = loadContent(c.content);
        // Each content ends in a line end, so the number of line ends is the number of lines.
        ASSERT_EQ(queue.lines(),
                  static_cast<std::int32_t>(std::count(c.content.begin(), c.content.end(), '\n')));
        EXPECT_EQ(queue.text(queue.lines()), c.last);
        // The bound is tight enough to rule out holding decoded text: 5000 lines of 41 bytes make
        // 205,000 bytes and a limit of 475,536, while their text decoded at 120 bytes a line would
        // take 600,000. For 200,000 empty lines it leaves little more than two bytes a line.
        EXPECT_LE(queue.memoryUsed(), 2 * c.content.size() + 64 * 1024);
    }
}

TEST_F(LineQueueTest, EveryLineReadsBackWhereverItIsHeld) {
    // Lines of every kind. Lines that are decoded when read are held one byte longer than
    // the file gives them, and 120,000 of them outgrow the room taken for the file's size by
    // far, so the lines run on into further blocks.
    std::string content;
    std::vector<std::string> expected;
    for (int i = 1; i <= 300000; ++i) {
        std::string line;
        // The remainder picks the kind of line, so neighbouring lines are held in different ways.
        // 101 and 97 share no factor with 5, so the trailing blanks do turn up in case 1 and the
        // CR LF endings in every kind.
        switch (i % 5) {
        case 0: line = ""; break;
        case 1: line = "line " + std::to_string(i) + (i % 101 == 0 ? "   " : ""); break;
        case 2: line = "caf\xE9 " + std::to_string(i); break;  // Windows-1252
        case 3: line = std::string("nul\0", 4) + std::to_string(i); break;
        default: line = "\xC3\xA9t\xC3\xA9 " + std::to_string(i); break;
        }
        content += line + (i % 97 == 0 ? "\r\n" : "\n");
        expected.emplace_back(trimTrailing(decodeLine(line, LineQueue::TextWidth)));
    }
    const LineQueue queue = loadContent(content);
    ASSERT_EQ(queue.lines(), 300000);
    for (std::int32_t n = 1; n <= queue.lines(); ++n) {
        // ASSERT stops at the first wrong line; one fault early on could otherwise report hundreds
        // of thousands of lines.
        ASSERT_EQ(queue.text(n), expected[static_cast<std::size_t>(n - 1)]) << "line " << n;
    }
}

TEST_F(LineQueueTest, FindsTheFirstAndLastLineWithATextInAnyStretchOfLines) {
    // Lines of every kind over several blocks; Windows-1252 lines hold the two bytes that mark
    // lines held as the file's bytes (ÿ and þ), and some are longer than the text keeps.
    std::string content;
    std::vector<std::string> texts;
    for (int i = 1; i <= 200000; ++i) {
        std::string line;
        switch (i % 6) {
        case 0:  // "cut" past the 1024 characters of the text, or past the 4096 of the line
            // Within this case only multiples of 3000 get a long line: 3000 has 2000 bytes of þ
            // before "cut", 6000 has 5000. Both put "cut" beyond the kept text, so searching for
            // it must find nothing, though the file's bytes contain it.
            line = i % 1000 == 0 ? std::string(i % 2000 == 0 ? 5000 : 2000, '\xFE') + "cut" : "";
            break;
        case 1: line = "line " + std::to_string(i); break;
        case 2: line = "caf\xE9 \xFF\xFE " + std::to_string(i); break;  // Windows-1252
        case 3: line = std::string("nul\0", 4) + std::to_string(i); break;
        case 4: line = "\xC3\x89T\xC3\x89 " + std::to_string(i); break;
        default: line = "  #PROMPT('Name " + std::to_string(i) + "',@s20)"; break;
        }
        content += line + "\n";
        texts.emplace_back(trimTrailing(decodeLine(line, LineQueue::TextWidth)));
    }
    const LineQueue queue = loadContent(content);
    ASSERT_EQ(queue.lines(), 200000);
    // Several needles differ in case from the lines, also in É and é, so the search has to ignore
    // case beyond ASCII.
    const char* needles[] = {
        "LINE 1",
        "Caf\xC3\x89 \xC3\xBF\xC3\xBE 199",  // ÿþ, only in Windows-1252 lines
        "\xC3\xA9t\xC3\xA9 2",
        "name 4",
        "\xC3\xBE\xC3\xBE",  // þþ: the long lines alone
        "cut",
        "nul\xEF\xBF\xBD"
        "7",  // NUL as the text shows it
        "no such text",
    };
    // The fixed seed gives the same stretches on every run, so a failure can be repeated.
    std::uint64_t seed = 7;
    auto random = [&seed](int below) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        // The high bits are taken because the low bits of such a generator repeat after short
        // periods. The shift leaves 31 bits, so the value fits an int, and the result runs from 0
        // to below - 1.
        return static_cast<int>((seed >> 33) % static_cast<std::uint64_t>(below));
    };
    for (const char* needle : needles) {
        SCOPED_TRACE(needle);
        const TextFinder finder(needle);
        std::vector<bool> holds(texts.size() + 1);
        // The reference answer: each line's expected text is tested once per needle, and the
        // stretches below only scan these flags. Index 0 stays unused so that n is the line
        // number.
        for (std::size_t n = 1; n <= texts.size(); ++n) holds[n] = finder.in(texts[n - 1]);
        // The fixed stretches cover the whole file, single lines at both ends, ends outside the
        // file, which are clamped (-5 to 3 means 1 to 3), and the reversed pair 10 to 9, which
        // holds no line.
        std::vector<std::pair<int, int>> stretches = {
            {1, 200000}, {1, 1}, {200000, 200000}, {-5, 3}, {199990, 250000}, {10, 9}};
        for (int k = 0; k < 30; ++k) {
            // The first 15 stretches span at most 100 lines, the other 15 up to the whole file;
            // min() keeps the end within it.
            const int first = 1 + random(200000);
            stretches.emplace_back(first, std::min(200000, first + random(k < 15 ? 100 : 200000)));
        }
        for (const auto& [first, last] : stretches) {
            SCOPED_TRACE(std::to_string(first) + " to " + std::to_string(last));
            // 0 stands for no match, which no line number can be.
            int expectedFirst = 0;
            int expectedLast = 0;
            for (int n = std::max(first, 1); n <= std::min(last, 200000); ++n) {
                if (!holds[static_cast<std::size_t>(n)]) continue;
                if (expectedFirst == 0) expectedFirst = n;
                expectedLast = n;
            }
            EXPECT_EQ(queue.find(finder, first, last), expectedFirst);
            EXPECT_EQ(queue.findLast(finder, first, last), expectedLast);
        }
    }
}

TEST_F(LineQueueTest, RowsAreStyledByTheKindOfTemplateLineTheyHold) {
    // The cases fix which rule wins: a line whose first text is "#!" is Muted even with a #PROMPT
    // in it, and "#PROMPT(" makes a line Strong even inside code. Any other "#" counts only as the
    // first non-blank character with a word after it, in either case of letters, so "#(x)" and an
    // "#AT(" later in a line stay Plain.
    const struct {
        const char* line;
        RowStyle style;
    } cases[] = {
        {"#TEMPLATE(Base,'Base templates'),FAMILY('ABC')", RowStyle::Keyword},
        {"#PROMPT('Name',@s20),%Name", RowStyle::Strong},
        {"   #PROMPT('Indented',CHECK),%Flag", RowStyle::Strong},
        {"  x = '#PROMPT(' ! in code, as the import reads it", RowStyle::Strong},
        {"#! a comment", RowStyle::Muted},
        {"\t #!#PROMPT('Commented out',CHECK)", RowStyle::Muted},
        {"#!", RowStyle::Muted},
        {"  #AT(%WindowManagerMethodCodeSection,'Init')", RowStyle::Keyword},
        {"#embed(%Body)", RowStyle::Keyword},
        {"#ENDAT", RowStyle::Keyword},
        {"  #", RowStyle::Plain},
        {"  #(x)", RowStyle::Plain},
        {"  CODE ! #AT( in a comment of the code", RowStyle::Plain},
        {"", RowStyle::Plain},
        {"#! caf\xE9, Windows-1252", RowStyle::Muted},
        {"#PROMPT('Gr\xF6\xDF"
         "e',@n3),%Size",
         RowStyle::Strong},
    };
    std::string content;
    for (const auto& c : cases) content += std::string(c.line) + "\n";
    const LineQueue queue = loadContent(content);
    ASSERT_EQ(queue.lines(), static_cast<std::int32_t>(std::size(cases)));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].line);
        EXPECT_EQ(queue.style(static_cast<int>(i)), cases[i].style);
    }
    // Rows just outside the queue, before the first and after the last, must answer Plain.
    EXPECT_EQ(queue.style(-1), RowStyle::Plain);
    EXPECT_EQ(queue.style(static_cast<int>(std::size(cases))), RowStyle::Plain);
}

}  // namespace
}  // namespace velloran
