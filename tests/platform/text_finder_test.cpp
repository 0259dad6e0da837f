// Finding a text with letter case ignored, and the folds it compares by.
#include "platform/text/text_finder.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/text/case_fold.h"

namespace velloran {
namespace {

TEST(CaseFold, CapitalsFoldToSmallLettersAndEverythingElseStays) {
    const struct {
        char32_t from, to;
    } cases[] = {
        {U'A', U'a'},
        {U'z', U'z'},
        {U'1', U'1'},
        {U'É', U'é'},
        {U'Ÿ', U'ÿ'},
        {U'×', U'×'},
        {U'Ā', U'ā'},
        {U'ā', U'ā'},
        {U'Ĺ', U'ĺ'},
        {U'ĺ', U'ĺ'},
        {U'Ž', U'ž'},
        {U'İ', U'İ'},
        {U'ſ', U's'},
        {U'Σ', U'σ'},
        {U'ς', U'σ'},
        {U'Ά', U'ά'},
        {U'Ж', U'ж'},
        {U'Ё', U'ё'},
        {U'Ѡ', U'ѡ'},
        {U'Ա', U'ա'},
        {U'Ẁ', U'ẁ'},
        {U'ẞ', U'ß'},
        {U'Ἀ', U'ἀ'},
        {U'K', U'k'},
        {U'Ａ', U'ａ'},
        {U'µ', U'μ'},
        {U'ǅ', U'ǆ'},
        {U'€', U'€'},
        // Beyond the four alphabets: Latin Extended-B, Georgian Mtavruli, Cherokee (whose small
        // letters fold to the capitals), Deseret and Adlam beyond the first 65,536 characters.
        {U'Ɓ', U'ɓ'},
        {U'Ა', U'ა'},
        {U'ꭰ', U'Ꭰ'},
        {U'Ꭰ', U'Ꭰ'},
        {U'𐐀', U'𐐨'},
        {U'𞤀', U'𞤢'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<unsigned>(c.from));
        EXPECT_EQ(static_cast<unsigned>(foldCase(c.from)), static_cast<unsigned>(c.to));
    }
    EXPECT_EQ(foldCase("Ünïcödé ÉTÉ, ΟΔΟΣ"), "ünïcödé été, οδοσ");
    EXPECT_EQ(foldCase("a\xFF"
                       "B\xCE"),
              "a\uFFFD"
              "b\uFFFD")
        << "bytes that are no UTF-8 are replacement characters, never the start of one";
}

TEST(CaseFold, EachFoldKnowsTheCharactersThatFoldToIt) {
    EXPECT_EQ(foldedFrom(U'k'), std::u32string(U"Kk\u212A"));
    EXPECT_EQ(foldedFrom(U'σ'), std::u32string(U"Σςσ"));
    EXPECT_EQ(foldedFrom(U'θ'), std::u32string(U"Θθϑϴ"));
    EXPECT_EQ(foldedFrom(U'𐐨'), std::u32string(U"𐐀𐐨"));
    EXPECT_EQ(foldedFrom(U'-'), std::u32string(U"-"));
    EXPECT_EQ(foldedFrom(U'K'), std::u32string()) << "a capital is no fold";
}

TEST(TextFinder, FindsTheFirstOccurrenceWithLetterCaseIgnored) {
    const struct {
        const char* text;
        const char* needle;
        int at;  // byte offset, -1 for none
    } cases[] = {
        {"Hello World", "world", 6},
        {"Hello World", "WORLD!", -1},
        {"abc", "", 0},
        {"", "a", -1},
        {"ab", "abc", -1},  // the text ends inside the needle
        {"abcab", "ABC", 0},
        {"xxab", "abc", -1},
        {"aAbAB", "ab", 1},                               // candidates of both cases, in turn
        {"xx\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9", 2},  // ÉTÉ by été
        {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82",
         0},                                // ΟΔΟΣ by οδος
        {"Temp 5 \xE2\x84\xAA", "5 k", 5},  // the Kelvin sign, three bytes, by k
        {"Stra\xC3\x9F"
         "e",
         "STRASSE", -1},  // one character folds to one, never to two
        {"na\xC3\xAFve na\xC3\xAFVE", "NA\xC3\x8FVE", 0},
        {"caf\xC3\xA9", "cafe", -1},
        {"x \xF0\x90\x90\x80\xF0\x90\x90\x81", "\xF0\x90\x90\xA8\xF0\x90\x90\xA9",
         2},  // Deseret capitals by small letters
        {"\xE1\x8E\xA0\xE1\x8E\xA1", "\xEA\xAD\xB0\xEA\xAD\xB1", 0},  // Cherokee
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.needle);
        const TextFinder finder(c.needle);
        const std::string text = c.text;
        const char* hit = finder.find(text.data(), text.data() + text.size());
        EXPECT_EQ(hit == nullptr ? -1 : static_cast<int>(hit - text.data()), c.at);
        EXPECT_EQ(finder.in(text), c.at >= 0);
    }
}

}  // namespace
}  // namespace velloran
