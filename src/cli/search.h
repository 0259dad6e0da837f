// velloran-catalogue search and index: the prompts whose texts contain a text, and the search
// index that answers it fast.
#pragma once

#include "cli/options.h"

namespace velloran::cli {

// Lists every prompt whose chosen field contains the text, letter case ignored, in import
// order. When the index is not current it reads the catalogue itself, says so, and brings the
// index up to date once the listing is written. Returns 0 (found), 1 (nothing) or 2 (trouble),
// or 128 + N after signal N.
int searchCommand(const Options& options);
// Brings the search index up to date now. Returns 0, 1 with the reason on stderr, or 128 + N
// after signal N (the build's files removed).
int indexCommand(const Options& options);

}  // namespace velloran::cli
