// The search's letter case: the one folding (platform/text/case_fold.h) in the tokenizer of the
// search index and in the SQL function that tests fields for a folded text, so that the index, a
// scan of the catalogue and the check of each hit match alike.
#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>

namespace velloran::searching {

// The tokenizer the index's table is made with: the trigrams of the folded text.
inline constexpr const char* FoldedTrigrams = "velloran_trigram";

// Registers on `db` the tokenizer FoldedTrigrams and velloran_contains(FOLDED, FIELD…): 1 when
// any of the fields, folded, contains FOLDED (a text folded already), else 0. Returns SQLite's
// result; the tokenizer needs the connection's FTS5.
int registerFolding(sqlite3* db);

// The number of characters of a UTF-8 text.
std::size_t characterCount(std::string_view text);

}  // namespace velloran::searching
