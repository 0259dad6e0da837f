// Every cased letter, found alike by each comparison that ignores letter case: the viewer's Find
// (TextFinder), the search by reading the catalogue, and the search through its index, each
// hit confirmed from the catalogue; and all as Unicode's simple case folding has it. And the
// index's tokenizer, which folds, keeps the places of the text it is given.
#include <sqlite3.h>
#include <unicode/uchar.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "catalogue/prompt_search.h"
#include "platform/search/case_fold.h"
#include "platform/search/index_file.h"
#include "platform/text/case_fold.h"
#include "platform/text/encoding.h"
#include "platform/text/text_finder.h"
#include "support/cli_process.h"
#include "support/temp_dir.h"

namespace velloran {
namespace {

constexpr std::size_t Prompts = 211;  // letters are dealt out to the prompts in turn

std::string utf8(char32_t c) {
    std::string out;
    appendUtf8(out, c);
    return out;
}

// The letters Unicode calls cased, and every other character that case folding changes.
std::vector<char32_t> casedLetters() {
    std::vector<char32_t> out;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        const auto cp = static_cast<UChar32>(c);
        if (u_hasBinaryProperty(cp, UCHAR_CASED) ||
            u_hasBinaryProperty(cp, UCHAR_CHANGES_WHEN_CASEFOLDED)) {
            out.push_back(c);
        }
    }
    return out;
}

TEST(CaseFoldAgreement, EveryCasedLetterIsFoundByItsFoldsInTheViewerTheScanAndTheIndex) {
    const std::vector<char32_t> letters = casedLetters();
    ASSERT_GT(letters.size(), 4000u);
    // Prompt k's text holds every letter dealt to it, each between dashes ("-a-ǅ-…-"), so that
    // a text "-x-" matches where a letter with x's fold stands. Dealt in turn, the letters of
    // one fold that lie near each other (Ā ā) go to different prompts.
    std::vector<std::string> texts(Prompts, "-");
    std::map<char32_t, std::set<std::size_t>> promptsOfFold;  // by ICU's own folding
    for (std::size_t i = 0; i < letters.size(); ++i) {
        texts[i % Prompts] += utf8(letters[i]) + "-";
        promptsOfFold[static_cast<char32_t>(
                          u_foldCase(static_cast<UChar32>(letters[i]), U_FOLD_CASE_DEFAULT))]
            .insert(i % Prompts);
    }
    test::TempDir dir;
    std::string file = "#TEMPLATE(Letters,'every cased letter')\n";
    for (std::size_t k = 0; k < Prompts; ++k) {
        file += "#PROMPT('" + texts[k] + "',TEXT),%L" + std::to_string(k) + "\n";
    }
    dir.write("tpl/letters.tpl", file);
    const std::string catalogue = dir.file("cat");
    std::filesystem::create_directories(catalogue);
    const auto imported = test::runCli({"--quiet", "import", dir.file("tpl")}, catalogue);
    ASSERT_EQ(imported.status, 0) << imported;

    // The prompt a hit is, by its place in import order.
    std::map<std::int64_t, std::size_t> promptAt;
    {
        PromptSearch all(catalogue, false);
        const auto hits = all.after("-", SearchField::Name, 0, static_cast<int>(Prompts) + 1);
        ASSERT_EQ(hits.size(), Prompts) << all.failure();
        for (const auto& hit : hits) {
            ASSERT_EQ(hit.name, texts[promptAt.size()]) << "a text was cut or changed";
            const std::size_t k = promptAt.size();
            promptAt[hit.place] = k;
        }
    }
    std::map<char32_t, std::set<std::size_t>> found[3];  // the viewer, the scan, the index
    for (const char32_t letter : letters) {
        const std::string needle = "-" + utf8(letter) + "-";
        const TextFinder finder(needle);
        for (std::size_t k = 0; k < Prompts; ++k) {
            if (finder.in(texts[k])) found[0][letter].insert(k);
        }
    }
    for (const int way : {1, 2}) {
        if (way == 2) {
            std::string reason;
            ASSERT_TRUE(buildSearchIndex(catalogue, reason)) << reason;
        }
        PromptSearch search(catalogue, false);
        for (const char32_t letter : letters) {
            const auto hits =
                search.after("-" + utf8(letter) + "-", SearchField::Name, 0, Prompts + 1);
            ASSERT_TRUE(search.failure().empty()) << search.failure();
            ASSERT_EQ(search.mode(), way == 2 ? SearchMode::Indexed : SearchMode::Scanning);
            for (const auto& hit : hits) found[way][letter].insert(promptAt.at(hit.place));
        }
    }
    const char* const ways[] = {"the viewer's Find", "the search's scan", "the search's index"};
    int wrong = 0;
    for (const char32_t letter : letters) {
        const auto& expected = promptsOfFold.at(
            static_cast<char32_t>(u_foldCase(static_cast<UChar32>(letter), U_FOLD_CASE_DEFAULT)));
        for (int way = 0; way < 3; ++way) {
            if (found[way][letter] == expected) continue;
            if (++wrong <= 20) {
                ADD_FAILURE() << ways[way] << " finds U+" << std::hex
                              << static_cast<unsigned>(letter) << std::dec << " in "
                              << found[way][letter].size() << " prompts, not the "
                              << expected.size() << " that hold a letter of its fold";
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

// The index's tokenizer folds the text it is given but gives FTS5 the places of the text's own
// characters where a fold changes a character's length: the Kelvin sign's three bytes fold to
// the one of "k", the two of "Ⱥ" to the three of "ⱥ".
TEST(CaseFoldAgreement, TheIndexTokenizerGivesTheTextsOwnPlaces) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    ASSERT_EQ(searching::registerFolding(db), SQLITE_OK);
    const std::string table = std::string("CREATE VIRTUAL TABLE t USING fts5(x, tokenize = '") +
                              searching::FoldedTrigrams + "')";
    ASSERT_EQ(sqlite3_exec(db, table.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    const struct {
        const char* text;
        const char* phrase;
        const char* marked;
    } cases[] = {
        {"Table name", "NAM", "Table [nam]e"},
        {"5 \u212A and KELVIN", "kel", "5 \u212A and [KEL]VIN"},
        {"5 \u212A and KELVIN", "5 k", "[5 \u212A] and KELVIN"},
        {"\u023Ax \u023Abc", "\u2C65BC", "\u023Ax [\u023Abc]"},
        {"\U00010400\U00010401\U00010402 x", "\U00010428\U00010429\U0001042A",
         "[\U00010400\U00010401\U00010402] x"},
    };
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* query = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO t (x) VALUES (?1)", -1, &insert, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT highlight(t, 0, '[', ']') FROM t WHERE t MATCH ?1 AND "
                                 "x = ?2",
                                 -1, &query, nullptr),
              SQLITE_OK);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.phrase);
        sqlite3_bind_text(insert, 1, c.text, -1, SQLITE_STATIC);
        ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE) << sqlite3_errmsg(db);
        sqlite3_reset(insert);
        const std::string phrase = std::string("\"") + c.phrase + "\"";
        sqlite3_bind_text(query, 1, phrase.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(query, 2, c.text, -1, SQLITE_STATIC);
        ASSERT_EQ(sqlite3_step(query), SQLITE_ROW) << sqlite3_errmsg(db);
        EXPECT_EQ(reinterpret_cast<const char*>(sqlite3_column_text(query, 0)),
                  std::string(c.marked));
        sqlite3_reset(query);
    }
    sqlite3_finalize(insert);
    sqlite3_finalize(query);
    sqlite3_close(db);
}

}  // namespace
}  // namespace velloran
