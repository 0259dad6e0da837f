#include "platform/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace velloran {

void adviseHugePages(char* block, std::size_t size) {
    constexpr std::uintptr_t HugePage = 2 * 1024 * 1024;
    const auto begin = (reinterpret_cast<std::uintptr_t>(block) + HugePage - 1) & ~(HugePage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(block) + size) & ~(HugePage - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace velloran
