// Finding a text inside UTF-8 text with letter case ignored (case_fold.h), straight in the
// bytes: a search never decodes or copies the text it looks through.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velloran {

class TextFinder {
public:
    // The text to find, UTF-8; an empty one is found at the start of every text.
    explicit TextFinder(std::string_view needle);

    std::string_view needle() const { return needle_; }

    // Where the first occurrence in the UTF-8 text [begin, end) begins, or nullptr when it has
    // none. Characters are compared by their folds. A needle without a line end never matches
    // across one, so a run of lines is searched as one text.
    const char* find(const char* begin, const char* end) const;
    bool in(std::string_view text) const {
        return find(text.data(), text.data() + text.size()) != nullptr;
    }
    // Whether the text that `bytes` give read as Windows-1252 (one character a byte, as
    // windows1252Character says) holds the needle; the bytes are not decoded.
    bool inWindows1252(std::string_view bytes) const;

private:
    bool matchesAt(const char* at, const char* end) const;
    bool matchesWindows1252At(const char* at, const char* end) const;

    std::string needle_;
    std::u32string folded_;  // the needle's characters, folded
    // The bytes an occurrence can begin with: the first bytes of every character that folds as
    // the needle's first one does (seldom more than three); the text is scanned for each.
    std::vector<unsigned char> starts_;
    // The same for text read as Windows-1252: each byte's character, folded, and the bytes
    // whose character folds as the needle's first.
    char32_t byteFolds_[256] = {};
    std::vector<unsigned char> starts1252_;
};

}  // namespace velloran
