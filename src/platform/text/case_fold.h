// Letter case without regard to the locale: Unicode's simple case folding, the one folding of
// every comparison that ignores letter case (the viewer's Find, the search and its hits) apart
// from the keys', which fold ASCII alone. One character always folds to one character.
#pragma once

#include <string>
#include <string_view>

namespace velloran {

// The character `c` stands for when letter case is ignored: its simple case folding (for most
// letters the small letter), or `c` itself.
char32_t foldCase(char32_t c);

// A UTF-8 text with every character folded, and each byte that begins no UTF-8 sequence made
// U+FFFD (the replacement character): the result is UTF-8 whose characters are those of the
// text, so that a search in it matches whole characters only.
std::string foldCase(std::string_view text);
// The same, written to `out` (its storage reused).
void foldCase(std::string_view text, std::string& out);

// Every character that folds to `folded`, in ascending order: `folded` itself when it is its own
// fold, and the letters of other case that stand for it. Empty when `folded` is no fold.
std::u32string foldedFrom(char32_t folded);

}  // namespace velloran
