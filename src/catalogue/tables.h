// The catalogue's two keyed tables, TEMPLATE and PROMPTS: record layouts, the seven keys and
// the global record buffers that every window of the program shares.
#pragma once

#include <cstdint>

#include "platform/storage/keyed_file.h"
#include "platform/storage/record.h"
#include "platform/text/text.h"

namespace velloran {

// The TEMPLATE record: one per template file the import has read.
struct TemplateRecord {
    std::int32_t TEMPLATEID = 0;  // 1, 2, 3 … in the order the import recorded the files
    TextField TEMPLATEFILE{255};  // the path the file was opened under
    TextField TEMPLATENAME{128};  // the name from the file's first line; blank for none
    void clear();
};

// The PROMPTS record: one per prompt point the import has accepted.
struct PromptRecord {
    std::int32_t TEMPLATEFILEID = 0;  // TEM.TEMPLATEID of the template the prompt stands in
    std::int32_t LINENUMBER = 0;      // 1-based line of the prompt in its file
    TextField PROMPTSYMBOL{128};
    TextField PROMPTNAME{128};  // the prompt text, without its quotes
    TextField PROMPTTYPE{20};
    void clear();
};

// Key numbers, in the order the tables declare their keys.
namespace key {
inline constexpr KeyNumber PRO_PROMPTNAMEKEY = 0;
inline constexpr KeyNumber PRO_PROMPTSYMBOLKEY = 1;
inline constexpr KeyNumber PRO_PROMPTFILENAMEKEY = 2;
inline constexpr KeyNumber PRO_PROMPTFILESYMBOLKEY = 3;  // primary key of PROMPTS
inline constexpr KeyNumber TEM_TEMPLATEIDKEY = 0;        // primary key of TEMPLATE
inline constexpr KeyNumber TEM_TEMPLATEFILEKEY = 1;
inline constexpr KeyNumber TEM_TEMPLATENAMEKEY = 2;
}  // namespace key

// Row ids, which order the records whose values are equal in a key: a TEMPLATE record has its
// TEMPLATEID, a PROMPTS record its template's TEMPLATEID in the upper 32 bits and its line
// number in the lower ones. So each template has a range of row ids of its own, and records
// list in the order of their template and line, whether an import wrote the whole catalogue
// or only the templates that changed.
inline std::int64_t templateRowId(std::int32_t templateId) { return templateId; }
inline std::int64_t promptRowId(std::int32_t templateId, std::int32_t line) {
    return (std::int64_t{templateId} << 32) + line;
}
// What renumbering a template from `from` to `to` adds to its prompts' row ids.
inline std::int64_t promptRowShift(std::int32_t from, std::int32_t to) {
    return (std::int64_t{to} - from) * (std::int64_t{1} << 32);
}

const TableDef& templateTable();
const TableDef& promptsTable();

// The global record buffers. Threads take turns with them: one window procedure's handling
// of one event completes before another thread's next event.
extern TemplateRecord TEM;
extern PromptRecord PRO;

// The keyed files over the global buffers.
KeyedFile& TEMPLATE();
KeyedFile& PROMPTS();

}  // namespace velloran
