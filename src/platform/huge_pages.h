// Backing a large block of memory by huge pages, where the system allows it.
#pragma once

#include <cstddef>

namespace velloran {

// Asks for a block to be backed by huge pages: a large block that is written once from start to
// end takes its memory a huge page at a time instead of a fault per 4 KiB page. Only whole huge
// pages inside the block are advised; a system that refuses is no failure.
void adviseHugePages(char* block, std::size_t size);

}  // namespace velloran
