// Letter case without regard to the locale: the simple case folding of the letters of the
// Latin, Greek, Cyrillic and Armenian alphabets (and a few signs that stand for them), so that a
// search may find "é" by "É". One character always folds to one character.
#pragma once

#include <string>
#include <string_view>

namespace velloran {

// The character `c` stands for when letter case is ignored: the small letter of a capital (or
// title-case) letter, and the few other folds of those alphabets (final sigma, long s, the micro
// and Kelvin signs); any other character is its own fold.
char32_t foldCase(char32_t c);

// A UTF-8 text with every character folded; bytes that begin no UTF-8 sequence are kept.
std::string foldCase(std::string_view text);

}  // namespace velloran
