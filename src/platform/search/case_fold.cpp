/*
 * Folds letter case by running text through SQLite's trigram tokenizer and putting the result
 * together from the tokens it hands back. The constructor gets the tokenizer from the connection,
 * fold() uses it for text beyond ASCII, and the SQL function folds each field it tests before
 * looking for the needle. The folder is passed to SQLite as a bare pointer, so it must live as
 * long as the function is registered.
 */
#include "platform/search/case_fold.h"

#include <memory>

namespace velloran::searching {

namespace {

struct Tokenizer {
    fts5_tokenizer functions{};
};

// The last character of each token: a token is three folded characters, and with two
// characters that fold to themselves put before the text, token k ends in character k.
int takeLastCharacter(void* context, int, const char* token, int bytes, int, int) {
    auto& out = *static_cast<std::string*>(context);
    int start = bytes;
    // Steps back over UTF-8 continuation bytes to the byte that starts the character. A token
    // ending in C3 A9 stops at C3, and both bytes are appended.
    while (start > 0) {
        --start;
        if ((static_cast<unsigned char>(token[start]) & 0xC0) != 0x80) break;
    }
    out.append(token + start, static_cast<std::size_t>(bytes - start));
    return SQLITE_OK;
}

fts5_api* fts5Of(sqlite3* db) {
    fts5_api* api = nullptr;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &stmt, nullptr) == SQLITE_OK) {
        // FTS5 hands out its API by writing through this bound pointer when the statement steps;
        // without FTS5 the prepare fails and the result stays null.
        sqlite3_bind_pointer(stmt, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
        sqlite3_step(stmt);
    }
    sqlite3_finalize(stmt);
    return api;
}

void containsFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
    const auto* folder = static_cast<const CaseFolder*>(sqlite3_user_data(context));
    const auto* needleText = sqlite3_value_text(argv[0]);
    const std::string_view needle(
        reinterpret_cast<const char*>(needleText),
        needleText != nullptr ? static_cast<std::size_t>(sqlite3_value_bytes(argv[0])) : 0);
    thread_local std::string folded;
    for (int i = 1; i < argc; ++i) {
        const auto* text = sqlite3_value_text(argv[i]);
        // A null field cannot match, and the remaining fields are still tested.
        if (text == nullptr) continue;
        folder->fold({reinterpret_cast<const char*>(text),
                      static_cast<std::size_t>(sqlite3_value_bytes(argv[i]))},
                     folded);
        if (folded.find(needle) != std::string::npos) {
            sqlite3_result_int(context, 1);
            return;
        }
    }
    sqlite3_result_int(context, 0);
}

}  // namespace

CaseFolder::CaseFolder(sqlite3* db) {
    fts5_api* api = fts5Of(db);
    if (api == nullptr) return;
    void* userData = nullptr;
    auto tokenizer = std::make_unique<Tokenizer>();
    if (api->xFindTokenizer(api, "trigram", &userData, &tokenizer->functions) != SQLITE_OK) return;
    const char* args[] = {"case_sensitive", "0"};
    Fts5Tokenizer* instance = nullptr;
    if (tokenizer->functions.xCreate(userData, args, 2, &instance) != SQLITE_OK) return;
    // Both members are set together, after the last call that can fail. Otherwise both stay null,
    // the folder tests false, and fold() changes A-Z alone.
    api_ = tokenizer.release();
    tokenizer_ = instance;
}

CaseFolder::~CaseFolder() {
    auto* tokenizer = static_cast<Tokenizer*>(api_);
    if (tokenizer != nullptr && tokenizer_ != nullptr) {
        tokenizer->functions.xDelete(static_cast<Fts5Tokenizer*>(tokenizer_));
    }
    delete tokenizer;
}

void CaseFolder::fold(std::string_view text, std::string& out) const {
    out.clear();
    // ASCII, the common case, folds A-Z alone, as the tokenizer does.
    bool ascii = true;
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii || tokenizer_ == nullptr) {
        out.reserve(text.size());
        for (char c : text) out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        return;
    }
    // Without the padding the first two characters would end no token. "Éa" gives the tokens 1 1 é
    // and 1 é a, whose last characters make "éa".
    std::string padded = "\x01\x01";
    padded.append(text);
    const auto* tokenizer = static_cast<const Tokenizer*>(api_);
    tokenizer->functions.xTokenize(static_cast<Fts5Tokenizer*>(tokenizer_), &out,
                                   FTS5_TOKENIZE_DOCUMENT, padded.data(),
                                   static_cast<int>(padded.size()), takeLastCharacter);
}

int registerContains(sqlite3* db, const CaseFolder& folder) {
    return sqlite3_create_function_v2(
        db, "velloran_contains", -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY,
        const_cast<CaseFolder*>(&folder), containsFunction, nullptr, nullptr, nullptr);
}

std::size_t characterCount(std::string_view text) {
    std::size_t count = 0;
    // Continuation bytes add 0 and other bytes 1, so the two bytes of "é" count as one character.
    for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

}  // namespace velloran::searching
