// What the fuzz targets share: a private temporary directory to work in, a message service that
// stops the run at any message, the catalogue opened there, and checks that stop on a failure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velloran::fuzz {

// A fresh temporary directory, made once per process, and removed with its files when the
// process exits normally.
const std::string& sandbox();

// Opens both catalogue files in the sandbox, once per process, after making it the current
// directory (where keyed files live); libFuzzer's relative paths no longer resolve after that,
// so the targets that use the catalogue are given absolute ones. Any message the open check
// would show (a warning, a question) or a halt aborts the run: in a fresh directory there is
// nothing to warn about.
void openSandboxCatalogue();

// Aborts with the condition's text and place when it does not hold; libFuzzer keeps the input.
void check(bool condition, std::string_view what, const char* file = __builtin_FILE(),
           int line = __builtin_LINE());

// Whether the text is well-formed UTF-8 (no overlong forms, no surrogates, nothing beyond
// U+10FFFF), and its number of characters when it is. Written apart from the core's own
// decoding so that it can judge it.
bool isUtf8(std::string_view text);
std::int64_t utf8Characters(std::string_view text);

// ASCII letters folded to upper case, as the data files compare texts.
std::string foldCase(std::string_view text);

}  // namespace velloran::fuzz
