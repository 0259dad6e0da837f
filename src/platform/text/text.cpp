/*
 * Measures, cuts and searches UTF-8 text held in fixed-width fields. Assigning to a field runs the
 * text through the cutting and trimming functions, and padding counts characters by the same rule
 * as cutting, so the two agree on width. Searching and copying work on 1-based byte positions
 * instead.
 */
#include "platform/text/text.h"

#include <algorithm>
#include <cstring>

#include "platform/text/encoding.h"

namespace velloran {

namespace {

// Length of the UTF-8 sequence that starts at text[i], or 1 when it is not a valid sequence.
std::size_t sequenceLength(std::string_view text, std::size_t i) {
    // Counting an invalid byte as length 1 keeps the loops below moving forward.
    const std::size_t n = utf8SequenceLength(text, i);
    return n == 0 ? 1 : n;
}

}  // namespace

TextField& TextField::operator=(std::string_view text) {
    // Cut first, then trim: at width 4, "ab  cd" becomes "ab  " and then "ab". Trimming first
    // would let blanks exposed by the cut stay in the value.
    value_.assign(trimTrailing(cutToCharacters(text, width_)));
    return *this;
}

std::string TextField::padded() const {
    std::string out = value_;
    const auto chars = characterCount(value_);
    if (chars < width_) out.append(static_cast<std::size_t>(width_ - chars), ' ');
    return out;
}

std::string_view trimTrailing(std::string_view text) {
    const auto end = text.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1);
}

std::string_view cutToCharacters(std::string_view text, std::int64_t count) {
    if (count <= 0) return {};
    // Every character takes at least one byte, so a text of no more bytes than count fits.
    if (static_cast<std::int64_t>(text.size()) <= count) return text;
    std::size_t i = 0;
    for (std::int64_t c = 0; c < count && i < text.size(); ++c) i += sequenceLength(text, i);
    return text.substr(0, i);
}

std::int64_t characterCount(std::string_view text) {
    std::int64_t count = 0;
    for (std::size_t i = 0; i < text.size(); i += sequenceLength(text, i)) ++count;
    return count;
}

std::int32_t search(std::string_view text, std::string_view needle, std::int32_t from) {
    if (from < 1) from = 1;
    const auto start = static_cast<std::size_t>(from - 1);
    if (needle.empty() || start >= text.size()) return 0;
    const auto pos = text.find(needle, start);
    return pos == std::string_view::npos ? 0 : static_cast<std::int32_t>(pos + 1);
}

std::string_view copy(std::string_view text, std::int32_t from, std::int32_t count) {
    if (count <= 0) return {};
    std::int64_t begin = from;
    // The sum is taken in 64 bits, so a large from plus count cannot overflow. Clipping comes
    // after it, so positions before the text use up count: from -1 with count 4 gives end 3, and
    // only bytes 1 and 2 are returned.
    std::int64_t end = begin + count;  // one past the last position, 1-based
    begin = std::max<std::int64_t>(begin, 1);
    end = std::min<std::int64_t>(end, static_cast<std::int64_t>(text.size()) + 1);
    if (begin >= end) return {};
    return text.substr(static_cast<std::size_t>(begin - 1), static_cast<std::size_t>(end - begin));
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (auto& ch : out) {
        // Bytes of multi-byte sequences lie outside a to z, so they pass through unchanged.
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    }
    return out;
}

}  // namespace velloran
