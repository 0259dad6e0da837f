// Text encodings: UTF-8 sequences and code points, and the decoding of a template file's line
// (UTF-8 when it is valid, Windows-1252 otherwise) with its way back. Every part of the system
// that looks inside UTF-8 or decodes bytes does it here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velloran {

// The length of the well-formed UTF-8 sequence that starts at text[at] (no overlong forms, no
// surrogates, nothing beyond U+10FFFF), or 0 when the bytes there are not one.
std::size_t utf8SequenceLength(std::string_view text, std::size_t at);
// The code point of the well-formed sequence of `length` bytes at text[at].
char32_t codePointAt(std::string_view text, std::size_t at, std::size_t length);
// The first character of a UTF-8 text (its first byte when that begins no sequence), or 0.
char32_t firstCharacter(std::string_view text);
// Appends a code point in UTF-8.
void appendUtf8(std::string& out, char32_t cp);

// Whether decoding leaves a line's bytes as they are: they hold no NUL and are valid UTF-8.
bool decodesAsIs(std::string_view bytes);
// Decodes a line's bytes to UTF-8 as the text file does (UTF-8 if valid, else Windows-1252;
// NUL becomes U+FFFD) and cuts the result to `maxCharacters`. `truncated` says the bytes are a
// cut prefix of a longer line, so an incomplete UTF-8 sequence at their very end is ignored.
std::string decodeLine(std::string_view bytes, std::int64_t maxCharacters, bool truncated = false);
// The same into `out`, whose capacity is reused from line to line.
void decodeLineInto(std::string& out, std::string_view bytes, std::int64_t maxCharacters,
                    bool truncated);
// Whether decodeLine reads the bytes as Windows-1252, one character a byte: they are not valid
// UTF-8 (`truncated` as for decodeLine).
bool decodesAsWindows1252(std::string_view bytes, bool truncated);
// The character decodeLine makes of a byte read as Windows-1252 (NUL gives U+FFFD).
char32_t windows1252Character(unsigned char byte);
// The Windows-1252 bytes a UTF-8 text was decoded from, when every character of it has a byte
// in that code page; nullopt otherwise. Undoes decodeLine for a text that was not UTF-8.
std::optional<std::string> encodeWindows1252(std::string_view text);

}  // namespace velloran
