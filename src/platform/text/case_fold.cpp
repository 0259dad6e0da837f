#include "platform/text/case_fold.h"

#include <unicode/uchar.h>
#include <unicode/uset.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/text/encoding.h"

namespace velloran {

namespace {

constexpr char32_t Replacement = 0xFFFD;  // what a byte that begins no UTF-8 sequence becomes

// Every character whose fold is another, as (fold, character), in ascending order: some 1,500
// of them, gathered once from the characters that Unicode says case folding changes (its full
// folding, which changes every character the simple one changes, and a few more).
const std::vector<std::pair<char32_t, char32_t>>& changedByFolding() {
    static const auto pairs = [] {
        std::vector<std::pair<char32_t, char32_t>> out;
        UErrorCode status = U_ZERO_ERROR;
        USet* changed = uset_openEmpty();
        uset_applyIntPropertyValue(changed, UCHAR_CHANGES_WHEN_CASEFOLDED, 1, &status);
        const bool known = U_SUCCESS(status) != 0;
        const int32_t ranges = known ? uset_getRangeCount(changed) : 1;
        for (int32_t r = 0; r < ranges; ++r) {
            UChar32 first = 0, last = 0x10FFFF;  // every character, should the set be missing
            if (known) uset_getItem(changed, r, &first, &last, nullptr, 0, &status);
            for (UChar32 c = first; c <= last; ++c) {
                const char32_t folded = foldCase(static_cast<char32_t>(c));
                if (folded != static_cast<char32_t>(c)) {
                    out.emplace_back(folded, static_cast<char32_t>(c));
                }
            }
        }
        uset_close(changed);
        std::sort(out.begin(), out.end());
        return out;
    }();
    return pairs;
}

}  // namespace

char32_t foldCase(char32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 0x20 : c;
    return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}

void foldCase(std::string_view text, std::string& out) {
    out.clear();
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            out.push_back(byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte + 0x20) : text[i]);
            ++i;
            continue;
        }
        const std::size_t n = utf8SequenceLength(text, i);
        if (n == 0) {
            appendUtf8(out, Replacement);
            ++i;
            continue;
        }
        appendUtf8(out, foldCase(codePointAt(text, i, n)));
        i += n;
    }
}

std::string foldCase(std::string_view text) {
    std::string out;
    foldCase(text, out);
    return out;
}

std::u32string foldedFrom(char32_t folded) {
    std::u32string out;
    if (folded > 0x10FFFF || (folded >= 0xD800 && folded <= 0xDFFF)) return out;
    if (foldCase(folded) == folded) out.push_back(folded);
    const auto& pairs = changedByFolding();
    for (auto it = std::lower_bound(pairs.begin(), pairs.end(), std::pair(folded, char32_t{0}));
         it != pairs.end() && it->first == folded; ++it) {
        out.push_back(it->second);
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace velloran
