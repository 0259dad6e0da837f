#include "platform/text/encoding.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace velloran {

namespace {

// Whether some of the eight bytes of a word are NUL or not ASCII.
constexpr std::uint64_t Ones = 0x0101010101010101ULL;
constexpr std::uint64_t Highs = 0x8080808080808080ULL;
inline std::uint64_t notPlain(std::uint64_t w) { return (w & Highs) | ((w - Ones) & ~w & Highs); }

// Position of the first NUL or non-ASCII byte, or the size when there is none. Looks at
// eight bytes at a time: most template lines are plain ASCII.
std::size_t plainAsciiLength(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        if (notPlain(w) != 0) break;
    }
    for (; i < n; ++i) {
        if (p[i] == 0 || p[i] >= 0x80) return i;
    }
    return n;
}

// Whether bytes[from...] is valid UTF-8: no overlong forms, no surrogates, nothing above
// U+10FFFF. With `truncated`, a sequence cut off by the end of the bytes is allowed;
// `keep` receives the length without it.
bool validUtf8(std::string_view bytes, std::size_t from, bool truncated, std::size_t& keep) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = from;
    while (i < n) {
        const unsigned lead = p[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        unsigned low = 0x80;  // range of the second byte
        unsigned high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;   // overlong below U+0800
            if (lead == 0xED) high = 0x9F;  // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;   // overlong below U+10000
            if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
        } else {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            if (i + k >= n) {
                if (!truncated) return false;
                keep = i;
                return true;
            }
            const unsigned byte = p[i + k];
            if (byte < (k == 1 ? low : 0x80) || byte > (k == 1 ? high : 0xBF)) return false;
        }
        i += length;
    }
    keep = n;
    return true;
}

constexpr std::string_view Replacement = "\xEF\xBF\xBD";  // U+FFFD, in place of NUL

// Windows-1252 0x80..0x9F; the five bytes the code page leaves undefined map to the C1
// controls of the same value.
constexpr char16_t Windows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

std::size_t utf8SequenceLength(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t n = 0;
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) n = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) n = 3;
    else if (lead >= 0xF0 && lead <= 0xF4) n = 4;
    else return 0;
    if (at + n > text.size()) return 0;
    // The second byte's range also rules out overlong forms (E0, F0), surrogates (ED) and
    // code points above U+10FFFF (F4).
    const auto second = static_cast<unsigned char>(text[at + 1]);
    const unsigned low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    const unsigned high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    if (second < low || second > high) return 0;
    for (std::size_t k = 2; k < n; ++k) {
        if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) return 0;
    }
    return n;
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

char32_t codePointAt(std::string_view text, std::size_t at, std::size_t length) {
    char32_t cp = static_cast<unsigned char>(text[at]);
    if (length > 1) {
        cp &= 0x3Fu >> (length - 1);
        for (std::size_t k = 1; k < length; ++k) {
            cp = (cp << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3Fu);
        }
    }
    return cp;
}

char32_t firstCharacter(std::string_view text) {
    if (text.empty()) return 0;
    const std::size_t n = utf8SequenceLength(text, 0);
    return n == 0 ? static_cast<unsigned char>(text[0]) : codePointAt(text, 0, n);
}

// Whether the text file's decoding leaves a line's bytes as they are: they hold no NUL and are
// valid UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF). Most lines are then
// taken without being decoded. Plain ASCII is passed over 32 bytes at a time.
bool decodesAsIs(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        if (i + 32 <= n) {
            std::uint64_t w[4];
            std::memcpy(w, p + i, sizeof w);
            if ((notPlain(w[0]) | notPlain(w[1]) | notPlain(w[2]) | notPlain(w[3])) == 0) {
                i += 32;
                continue;
            }
        } else if (i + 8 <= n) {
            std::uint64_t w;
            std::memcpy(&w, p + i, 8);
            if (notPlain(w) == 0) {
                i += 8;
                continue;
            }
        }
        if (p[i] == 0) return false;
        const std::size_t length = utf8SequenceLength(bytes, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

void decodeLineInto(std::string& out, std::string_view bytes, std::int64_t maxCharacters,
                    bool truncated) {
    out.clear();
    if (maxCharacters <= 0) return;
    const auto ascii = plainAsciiLength(bytes);
    if (ascii == bytes.size()) {
        out.assign(bytes.substr(
            0, static_cast<std::size_t>(std::min<std::int64_t>(maxCharacters, ascii))));
        return;
    }
    std::int64_t characters = 0;
    std::size_t keep = 0;
    if (validUtf8(bytes, ascii, truncated, keep)) {
        out.reserve(keep);
        for (std::size_t i = 0; i < keep; ++i) {
            const char ch = bytes[i];
            if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) {
                if (characters == maxCharacters) break;
                ++characters;
            }
            if (ch == '\0') out.append(Replacement);
            else out.push_back(ch);
        }
        return;
    }
    out.reserve(bytes.size() + bytes.size() / 2);
    for (std::size_t i = 0; i < bytes.size() && characters < maxCharacters; ++i, ++characters) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte == 0) out.append(Replacement);
        else if (byte >= 0x80 && byte < 0xA0) appendUtf8(out, Windows1252High[byte - 0x80]);
        else appendUtf8(out, byte);
    }
}

bool decodesAsWindows1252(std::string_view bytes, bool truncated) {
    std::size_t keep = 0;
    const std::size_t ascii = plainAsciiLength(bytes);
    return ascii != bytes.size() && !validUtf8(bytes, ascii, truncated, keep);
}

char32_t windows1252Character(unsigned char byte) {
    if (byte == 0) return 0xFFFD;
    if (byte >= 0x80 && byte < 0xA0) return Windows1252High[byte - 0x80];
    return byte;
}

std::optional<std::string> encodeWindows1252(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = utf8SequenceLength(text, i);
        if (n == 0) return std::nullopt;
        const char32_t cp = codePointAt(text, i, n);
        i += n;
        if (cp == 0) return std::nullopt;
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            out += static_cast<char>(cp);
            continue;
        }
        bool found = false;
        for (unsigned b = 0; b < 32 && !found; ++b) {
            if (Windows1252High[b] == cp) {
                out += static_cast<char>(0x80 + b);
                found = true;
            }
        }
        if (!found) return std::nullopt;
    }
    return out;
}

std::string decodeLine(std::string_view bytes, std::int64_t maxCharacters, bool truncated) {
    std::string out;
    decodeLineInto(out, bytes, maxCharacters, truncated);
    return out;
}

}  // namespace velloran
