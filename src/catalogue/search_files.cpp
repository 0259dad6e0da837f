/*
 * Derives the catalogue's file paths, table names and column names from the table definitions, so
 * that the search and its refresh work from the same ones.
 */
#include "catalogue/search_files.h"

#include "catalogue/prompt_search.h"
#include "catalogue/tables.h"

namespace velloran {

searching::CatalogueFiles searchFilesIn(const std::string& directory) {
    std::string prefix = directory;
    // `data` and `data/` both lead to data/SEARCH.sqlite, while a blank directory stays blank and
    // leaves the names relative to the working directory.
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    auto fileOf = [&prefix](const TableDef& table) {
        return prefix + std::string(table.name) + std::string(KeyedFile::Extension);
    };
    return {fileOf(promptsTable()), fileOf(templateTable()), prefix + SearchIndexFileName};
}

const searching::CatalogueNames& searchNames() {
    // Built once, by whichever thread calls first; later calls share the same object.
    static const searching::CatalogueNames names = [] {
        const TableDef& prompts = promptsTable();
        const TableDef& templates = templateTable();
        auto column = [](const TableDef& table, std::string_view field) {
            return std::string(
                table.fields[static_cast<std::size_t>(table.fieldIndex(field))].column());
        };
        searching::CatalogueNames n;
        n.rowsTable = prompts.name;
        n.ownersTable = templates.name;
        n.ownerRef = column(prompts, "PRO:TEMPLATEFILEID");
        n.ownerId = column(templates, "TEM:TEMPLATEID");
        n.ownerText = column(templates, "TEM:TEMPLATEFILE");
        n.line = column(prompts, "PRO:LINENUMBER");
        // PromptSearch picks texts by this order (0 symbol, 1 name, 2 type), so both must change
        // together.
        n.texts = {column(prompts, "PRO:PROMPTSYMBOL"), column(prompts, "PRO:PROMPTNAME"),
                   column(prompts, "PRO:PROMPTTYPE")};
        n.indexTable = "SEARCH";
        return n;
    }();
    return names;
}

}  // namespace velloran
