/*
 * Describes the two tables, holds the global buffers their records pass through, and ties each
 * keyed file to its buffer. Three lists must stay in step: a table's fields, the pointers given to
 * its file, and the key numbers in the header. Tables and files are function-local statics, built
 * on first call and then shared.
 */
#include "catalogue/tables.h"

namespace velloran {

TemplateRecord TEM;
PromptRecord PRO;

void TemplateRecord::clear() {
    TEMPLATEID = 0;
    TEMPLATEFILE.clear();
    TEMPLATENAME.clear();
}

void PromptRecord::clear() {
    TEMPLATEFILEID = 0;
    LINENUMBER = 0;
    PROMPTSYMBOL.clear();
    PROMPTNAME.clear();
    PROMPTTYPE.clear();
}

const TableDef& templateTable() {
    // Numbers in a key's braces are positions in the field list above, counted from 0. The last
    // flag is set just on the key the header names as primary.
    static const TableDef table{
        "TEMPLATE",
        "TEM",
        {
            {"TEM:TEMPLATEID", FieldKind::Number, 0},
            {"TEM:TEMPLATEFILE", FieldKind::Text, 255},
            {"TEM:TEMPLATENAME", FieldKind::Text, 128},
        },
        {
            {"TEM:TEMPLATEIDKEY", {0}, true, true},
            {"TEM:TEMPLATEFILEKEY", {1}, true, false},
            {"TEM:TEMPLATENAMEKEY", {2}, false, false},
        },
    };
    return table;
}

const TableDef& promptsTable() {
    // A key's position is its key number: the fourth, {0, 2}, orders by TEMPLATEFILEID and then
    // PROMPTSYMBOL, and is PRO_PROMPTFILESYMBOLKEY = 3. Reordering keys or fields means changing
    // the constants or indexes too.
    static const TableDef table{
        "PROMPTS",
        "PRO",
        {
            {"PRO:TEMPLATEFILEID", FieldKind::Number, 0},
            {"PRO:LINENUMBER", FieldKind::Number, 0},
            {"PRO:PROMPTSYMBOL", FieldKind::Text, 128},
            {"PRO:PROMPTNAME", FieldKind::Text, 128},
            {"PRO:PROMPTTYPE", FieldKind::Text, 20},
        },
        {
            {"PRO:PROMPTNAMEKEY", {3}, false, false},
            {"PRO:PROMPTSYMBOLKEY", {2}, false, false},
            {"PRO:PROMPTFILENAMEKEY", {0, 3}, false, false},
            {"PRO:PROMPTFILESYMBOLKEY", {0, 2}, true, true},
        },
    };
    return table;
}

KeyedFile& TEMPLATE() {
    // One pair per field, in field order: Number fields fill the first pointer, Text fields the
    // second, and the other is null.
    static KeyedFile file(
        templateTable(),
        {{&TEM.TEMPLATEID, nullptr}, {nullptr, &TEM.TEMPLATEFILE}, {nullptr, &TEM.TEMPLATENAME}});
    return file;
}

KeyedFile& PROMPTS() {
    static KeyedFile file(promptsTable(), {{&PRO.TEMPLATEFILEID, nullptr},
                                           {&PRO.LINENUMBER, nullptr},
                                           {nullptr, &PRO.PROMPTSYMBOL},
                                           {nullptr, &PRO.PROMPTNAME},
                                           {nullptr, &PRO.PROMPTTYPE}});
    return file;
}

}  // namespace velloran
