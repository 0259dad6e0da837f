// The letter-case folding that searches match with: the very folding of the search index's
// trigram tokenizer, so that a scan outside the index finds exactly what the index finds; and
// the SQL function that tests fields for a folded text.
#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>

namespace velloran::searching {

// Folds texts through the trigram tokenizer of one connection. For the thread that uses the
// connection; the connection must outlive it.
class CaseFolder {
public:
    explicit CaseFolder(sqlite3* db);
    ~CaseFolder();
    CaseFolder(const CaseFolder&) = delete;
    CaseFolder& operator=(const CaseFolder&) = delete;

    explicit operator bool() const { return tokenizer_ != nullptr; }
    // `text` with every character folded (ASCII letters to lower case, other letters by their
    // simple case folding), written to `out`.
    void fold(std::string_view text, std::string& out) const;

private:
    void* api_ = nullptr;  // fts5_tokenizer functions of the connection
    void* tokenizer_ = nullptr;
};

// Registers velloran_contains(FOLDED, FIELD…) on `db`: 1 when any of the fields, folded by
// `folder`, contains FOLDED (a text folded already), else 0. Returns SQLite's result.
int registerContains(sqlite3* db, const CaseFolder& folder);

// The number of characters of a UTF-8 text.
std::size_t characterCount(std::string_view text);

}  // namespace velloran::searching
