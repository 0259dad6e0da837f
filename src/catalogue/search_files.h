// Where the search index of a catalogue lies and which of the catalogue's tables and columns
// it is made of, for the search and its refresh.
#pragma once

#include <string>

#include "platform/search/search_index.h"

namespace velloran {

// The data files and the index file in `directory` (blank: the working directory).
searching::CatalogueFiles searchFilesIn(const std::string& directory);
// The names of the catalogue's tables and columns that the index copies.
const searching::CatalogueNames& searchNames();

}  // namespace velloran
