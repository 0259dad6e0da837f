#include "platform/text/text_finder.h"

#include <cstring>

#include "platform/text/case_fold.h"
#include "platform/text/encoding.h"

namespace velloran {

namespace {

// The first byte of a character in UTF-8.
unsigned char leadByte(char32_t c) {
    std::string bytes;
    appendUtf8(bytes, c);
    return static_cast<unsigned char>(bytes[0]);
}

// The first place in [begin, end) where one of the `starts` bytes begins a match, or nullptr.
// Each starting byte's next place is kept; the nearest is tried first.
template <typename Matches>
const char* scanStarts(const std::vector<unsigned char>& starts, const char* begin, const char* end,
                       Matches matches) {
    if (starts.empty() || begin >= end) return nullptr;
    const std::size_t count = starts.size();
    const char* nextOnStack[4];
    std::vector<const char*> nextOnHeap(count > 4 ? count : 0);
    const char** next = count > 4 ? nextOnHeap.data() : nextOnStack;
    // A byte with no further hit gets `end`, which compares above every real position, so it is
    // chosen only once all the starting bytes have run out.
    auto scan = [end](const char* from, unsigned char byte) {
        const void* hit = std::memchr(from, byte, static_cast<std::size_t>(end - from));
        return hit != nullptr ? static_cast<const char*>(hit) : end;
    };
    for (std::size_t k = 0; k < count; ++k) next[k] = scan(begin, starts[k]);
    for (;;) {
        std::size_t nearest = 0;
        for (std::size_t k = 1; k < count; ++k) {
            if (next[k] < next[nearest]) nearest = k;
        }
        const char* at = next[nearest];
        if (at == end) return nullptr;
        if (matches(at)) return at;
        // Only the byte just tried moves on; the other positions lie further ahead and still hold.
        // With starts 'k' and 'K' in "xKk", offset 1 is tried first, then offset 2.
        next[nearest] = scan(at + 1, starts[nearest]);
    }
}

}  // namespace

TextFinder::TextFinder(std::string_view needle) : needle_(needle) {
    for (std::size_t i = 0; i < needle.size();) {
        const std::size_t n = utf8SequenceLength(needle, i);
        if (n == 0) {  // not UTF-8: a byte the text never holds as a character of its own
            folded_.push_back(0xFFFFFFFF);
            ++i;
            continue;
        }
        folded_.push_back(foldCase(codePointAt(needle, i, n)));
        i += n;
    }
    if (folded_.empty()) return;
    const char32_t first = folded_.front();
    if (first == 0xFFFFFFFF) return;  // found nowhere: no byte begins it
    bool starts[256] = {};
    for (const char32_t c : foldedFrom(first)) starts[leadByte(c)] = true;
    for (unsigned b = 0; b < 256; ++b) {
        if (starts[b]) starts_.push_back(static_cast<unsigned char>(b));
        byteFolds_[b] = foldCase(windows1252Character(static_cast<unsigned char>(b)));
        if (byteFolds_[b] == first) starts1252_.push_back(static_cast<unsigned char>(b));
    }
}

// Walks character by character, as characters with equal folds may differ in encoded length; the
// needle's byte length therefore can't rule out a match early.
bool TextFinder::matchesAt(const char* at, const char* end) const {
    const std::string_view rest(at, static_cast<std::size_t>(end - at));
    std::size_t i = 0;
    for (const char32_t wanted : folded_) {
        if (i == rest.size()) return false;
        const auto byte = static_cast<unsigned char>(rest[i]);
        char32_t c = byte;
        if (byte < 0x80) {
            ++i;
        } else {
            const std::size_t n = utf8SequenceLength(rest, i);
            if (n == 0) return false;
            c = codePointAt(rest, i, n);
            i += n;
        }
        if (foldCase(c) != wanted) return false;
    }
    return true;
}

const char* TextFinder::find(const char* begin, const char* end) const {
    // Must precede the scan: an empty needle has no starting bytes, so scanStarts would return
    // nullptr.
    if (folded_.empty()) return begin;
    return scanStarts(starts_, begin, end,
                      [this, end](const char* at) { return matchesAt(at, end); });
}

bool TextFinder::matchesWindows1252At(const char* at, const char* end) const {
    // One byte is one character here, so this single check keeps every read in the loop below
    // `end`: three folded characters against two remaining bytes fail at once.
    if (static_cast<std::size_t>(end - at) < folded_.size()) return false;
    for (const char32_t wanted : folded_) {
        if (byteFolds_[static_cast<unsigned char>(*at++)] != wanted) return false;
    }
    return true;
}

bool TextFinder::inWindows1252(std::string_view bytes) const {
    if (folded_.empty()) return true;
    const char* end = bytes.data() + bytes.size();
    return scanStarts(starts1252_, bytes.data(), end, [this, end](const char* at) {
               return matchesWindows1252At(at, end);
           }) != nullptr;
}

}  // namespace velloran
