/*
 * Shares the two catalogue files among windows by counting uses under one lock, while each
 * window's own mark keeps a second closeCatalogue from lowering the counts again.
 */
#include "catalogue/catalogue_files.h"

#include <mutex>

#include "catalogue/open_check.h"
#include "catalogue/tables.h"
#include "platform/storage/expression.h"

namespace velloran {

namespace {

// One lock over testing a count, the open or close it triggers, and changing the count.
std::recursive_mutex countsLock;
std::int32_t promptsCount = 0;
std::int32_t templateCount = 0;

void openOne(KeyedFile& file, std::int32_t& count, std::optional<std::uint8_t> mode) {
    // With the file already in use, `mode` has no effect: the mode of the first open stays.
    if (count == 0) OpenDataFile(file, 1, mode);
    ++count;
    // Bound on every call, even when the file was open before, because the bindings belong to the
    // calling thread.
    bindRecord(file.table(), file.buffer());
}

void closeOne(KeyedFile& file, std::int32_t& count) {
    if (count <= 0) return;
    if (--count == 0) file.close();
}

}  // namespace

void openCatalogue(std::int32_t& filesOpened, std::optional<std::uint8_t> mode) {
    std::lock_guard lock(countsLock);
    openOne(PROMPTS(), promptsCount, mode);
    openOne(TEMPLATE(), templateCount, mode);
    filesOpened = 1;
}

void closeCatalogue(std::int32_t& filesOpened) {
    if (filesOpened == 0) return;
    std::lock_guard lock(countsLock);
    closeOne(PROMPTS(), promptsCount);
    closeOne(TEMPLATE(), templateCount);
    filesOpened = 0;
}

std::int32_t promptsUseCount() {
    std::lock_guard lock(countsLock);
    return promptsCount;
}

std::int32_t templateUseCount() {
    std::lock_guard lock(countsLock);
    return templateCount;
}

}  // namespace velloran
