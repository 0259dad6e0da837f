// The catalogue's answers to an editor: definitions, hovers, completions, outlines, diagnostics,
// workspace symbols and references of %symbols in template files, from a catalogue snapshot and
// the text of the template being edited. Knows nothing of JSON or of the protocol's messages.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "import/prompt_parser.h"
#include "lsp/snapshot.h"

namespace velloran {
class PromptSearch;
}

namespace velloran::lsp {

// What a column counts: UTF-16 code units (the protocol's default) or UTF-8 bytes.
enum class Units { Utf16, Utf8 };

struct TextPosition {
    std::int64_t line = 0;       // 0-based
    std::int64_t character = 0;  // 0-based, in the session's units
    friend bool operator==(const TextPosition&, const TextPosition&) = default;
};
struct TextRange {
    TextPosition start, end;
    friend bool operator==(const TextRange&, const TextRange&) = default;
};
struct PlaceInFile {
    std::string path;
    TextRange range;
};

// The units a UTF-8 text takes (a byte that begins no sequence counts as one unit).
std::int64_t unitsOf(std::string_view text, Units units);
// The byte offset of a column in a line (the line's end when the column lies beyond it).
std::size_t byteAtColumn(std::string_view line, std::int64_t column, Units units);

// A prompt line of a template's text as the import's parser reads it.
struct TextPrompt {
    std::int64_t line = 0;  // 0-based
    PromptRefusal refusal = PromptRefusal::None;
    std::string symbol, name, type;  // uncut
    std::size_t symbolAt = 0;        // byte offset of the symbol in the line
    std::size_t textAt = 0;          // byte offset of the prompt text in the line
};

// The text of one template as the editor holds it.
class OpenTemplate {
public:
    OpenTemplate(std::string path, std::string text);
    const std::string& path() const { return path_; }
    const std::vector<std::string>& lines() const { return lines_; }
    // The prompt lines ("#PROMPT(" after the first line), refused ones included.
    const std::vector<TextPrompt>& prompts() const { return prompts_; }

private:
    std::string path_;
    std::vector<std::string> lines_;  // without their line ends
    std::vector<TextPrompt> prompts_;
};

struct HoverAnswer {
    std::string markdown;
    TextRange range;  // the %symbol hovered
};

struct CompletionEntry {
    std::string label;   // "%Name", or a type word
    std::string detail;  // the prompt text and type; blank for a type word
    bool isType = false;
};
struct CompletionAnswer {
    std::vector<CompletionEntry> entries;
    bool incomplete = false;  // more matched than were given
    TextRange replaces;       // what the chosen entry replaces: the word typed so far
};

struct OutlineEntry {
    std::string symbol, text;
    TextRange line, selection;  // the whole line; the symbol on it
};

enum class Severity { Error = 1, Warning = 2, Information = 3, Hint = 4 };
struct Finding {
    Severity severity = Severity::Warning;
    TextRange range;
    std::string message;
};

struct SymbolAnswer {
    std::string symbol, text, path;
    std::int64_t line = 0;  // 0-based
};

class CatalogueAnswers {
public:
    static constexpr std::size_t MaxCompletions = 200;

    CatalogueAnswers(const CatalogueSnapshot& catalogue, Units units)
        : catalogue_(catalogue), units_(units) {}

    // The %name at or right before a position, and where it stands.
    std::optional<std::pair<std::string, TextRange>> nameAt(const OpenTemplate& doc,
                                                            TextPosition at) const;
    std::vector<PlaceInFile> definition(const OpenTemplate& doc, TextPosition at) const;
    std::optional<HoverAnswer> hover(const OpenTemplate& doc, TextPosition at) const;
    CompletionAnswer completion(const OpenTemplate& doc, TextPosition at) const;
    std::vector<OutlineEntry> outline(const OpenTemplate& doc) const;
    std::vector<Finding> diagnostics(const OpenTemplate& doc) const;

private:
    TextRange lineRange(const OpenTemplate& doc, std::int64_t line) const;
    TextRange bytesRange(const OpenTemplate& doc, std::int64_t line, std::size_t from,
                         std::size_t to) const;
    std::optional<std::int32_t> templateId(const OpenTemplate& doc) const;

    const CatalogueSnapshot& catalogue_;
    Units units_;
};

// The first `limit` prompts whose symbol or prompt text holds `query` (letter case ignored),
// in the catalogue's order, through the search index.
std::vector<SymbolAnswer> workspaceSymbols(PromptSearch& search, std::string_view query,
                                           int limit = 100);

// The template files of a folder (its path ending in '/') as the import lists them, by name.
std::vector<std::string> listTemplateFiles(const std::string& folder);

// Every line of the template files `paths` (open templates taken from their text) that uses
// the %name `name` (letter case ignored). `found` gets the places file by file; a false from it,
// or a true from `stop`, ends the search. At most `limit` places in all.
void findReferences(const std::vector<std::string>& paths,
                    const std::vector<const OpenTemplate*>& open, std::string_view name,
                    Units units, std::size_t limit,
                    const std::function<bool(std::vector<PlaceInFile>&&)>& found,
                    const std::function<bool()>& stop);

}  // namespace velloran::lsp
