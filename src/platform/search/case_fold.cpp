#include "platform/search/case_fold.h"

#include <memory>
#include <vector>

#include "platform/text/case_fold.h"
#include "platform/text/encoding.h"

namespace velloran::searching {

namespace {

// One tokenizer of FoldedTrigrams: SQLite's trigram tokenizer, letter case kept, given the
// folded text.
struct FoldingTokenizer {
    fts5_tokenizer trigram{};
    Fts5Tokenizer* instance = nullptr;
};

// The text folded as foldCase folds it (a byte that begins no UTF-8 sequence made U+FFFD) and,
// where a character's length in bytes changed, the place in the text of each byte of the folded
// one, so that the tokens' places are the text's own.
struct FoldedText {
    std::string text;
    std::vector<int> places;  // empty while every place is the same

    void fold(std::string_view from) {
        text.clear();
        places.clear();
        for (std::size_t i = 0; i < from.size();) {
            const std::size_t at = text.size();  // the same as i while places is empty
            std::size_t n = 1;
            if (static_cast<unsigned char>(from[i]) < 0x80) {
                const char c = from[i];
                text.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c);
            } else if ((n = utf8SequenceLength(from, i)) == 0) {
                n = 1;
                appendUtf8(text, 0xFFFD);  // as foldCase makes it
            } else {
                appendUtf8(text, foldCase(codePointAt(from, i, n)));
            }
            if (places.empty() && text.size() != i + n) {
                places.reserve(from.size() * 2 + 1);
                for (std::size_t b = 0; b < at; ++b) places.push_back(static_cast<int>(b));
            }
            if (!places.empty()) places.resize(text.size(), static_cast<int>(i));
            i += n;
        }
        if (!places.empty()) places.push_back(static_cast<int>(from.size()));
    }
    int place(int at) const { return places.empty() ? at : places[static_cast<std::size_t>(at)]; }
};

struct TokenCall {
    const FoldedText* folded;
    void* context;
    int (*token)(void*, int, const char*, int, int, int);
};

int tokenInText(void* context, int flags, const char* token, int bytes, int start, int end) {
    const auto& call = *static_cast<const TokenCall*>(context);
    return call.token(call.context, flags, token, bytes, call.folded->place(start),
                      call.folded->place(end));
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

int createTokenizer(void* api, const char**, int args, Fts5Tokenizer** out) {
    *out = nullptr;
    if (args != 0) return SQLITE_ERROR;
    auto* fts5 = static_cast<fts5_api*>(api);
    auto tokenizer = std::make_unique<FoldingTokenizer>();
    void* userData = nullptr;
    int rc = fts5->xFindTokenizer(fts5, "trigram", &userData, &tokenizer->trigram);
    if (rc != SQLITE_OK) return rc;
    const char* keepCase[] = {"case_sensitive", "1"};
    rc = tokenizer->trigram.xCreate(userData, keepCase, 2, &tokenizer->instance);
    if (rc != SQLITE_OK) return rc;
    *out = reinterpret_cast<Fts5Tokenizer*>(tokenizer.release());
    return SQLITE_OK;
}

void deleteTokenizer(Fts5Tokenizer* handle) {
    auto* tokenizer = reinterpret_cast<FoldingTokenizer*>(handle);
    tokenizer->trigram.xDelete(tokenizer->instance);
    delete tokenizer;
}

int tokenize(Fts5Tokenizer* handle, void* context, int flags, const char* text, int bytes,
             int (*token)(void*, int, const char*, int, int, int)) {
    auto* tokenizer = reinterpret_cast<FoldingTokenizer*>(handle);
    thread_local FoldedText folded;
    folded.fold({text, static_cast<std::size_t>(bytes)});
    TokenCall call{&folded, context, token};
    return tokenizer->trigram.xTokenize(tokenizer->instance, &call, flags, folded.text.data(),
                                        static_cast<int>(folded.text.size()), tokenInText);
}

void containsFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
    const auto* needleText = sqlite3_value_text(argv[0]);
    const std::string_view needle(
        reinterpret_cast<const char*>(needleText),
        needleText != nullptr ? static_cast<std::size_t>(sqlite3_value_bytes(argv[0])) : 0);
    thread_local std::string folded;
    for (int i = 1; i < argc; ++i) {
        const auto* text = sqlite3_value_text(argv[i]);
        if (text == nullptr) continue;
        foldCase({reinterpret_cast<const char*>(text),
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

int registerFolding(sqlite3* db) {
    fts5_api* api = fts5Of(db);
    if (api == nullptr) return SQLITE_ERROR;
    fts5_tokenizer functions{createTokenizer, deleteTokenizer, tokenize};
    int rc = api->xCreateTokenizer(api, FoldedTrigrams, api, &functions, nullptr);
    if (rc != SQLITE_OK) return rc;
    return sqlite3_create_function_v2(db, "velloran_contains", -1,
                                      SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY,
                                      nullptr, containsFunction, nullptr, nullptr, nullptr);
}

std::size_t characterCount(std::string_view text) {
    std::size_t count = 0;
    // Continuation bytes add 0 and other bytes 1, so the two bytes of "é" count as one character.
    for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

}  // namespace velloran::searching
