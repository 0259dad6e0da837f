#include "lsp/answers.h"

#include <algorithm>
#include <set>

#include "catalogue/prompt_search.h"
#include "catalogue/tables.h"
#include "platform/queue.h"
#include "platform/share_lock.h"
#include "platform/text/case_fold.h"
#include "platform/text/directory.h"
#include "platform/text/encoding.h"
#include "platform/text/text.h"
#include "platform/text/text_file.h"

namespace velloran::lsp {

namespace {

constexpr int SymbolWidth = 128;  // PRO.PROMPTSYMBOL
constexpr int TextWidth = 128;    // PRO.PROMPTNAME
constexpr int TypeWidth = 20;     // PRO.PROMPTTYPE

// The value a text field keeps of a text: cut at its width, trailing blanks dropped.
std::string_view stored(std::string_view text, int width) {
    return trimTrailing(cutToCharacters(text, width));
}

// Markdown shows these characters as written only when escaped.
std::string escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (std::string_view("\\`*_[]<>#|").find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

std::string_view lineAt(const OpenTemplate& doc, std::int64_t line) {
    if (line < 0 || line >= static_cast<std::int64_t>(doc.lines().size())) return {};
    return doc.lines()[static_cast<std::size_t>(line)];
}

std::string reasonText(PromptRefusal refusal) {
    switch (refusal) {
    case PromptRefusal::Radio: return "it holds RADIO";
    case PromptRefusal::Embed: return "it holds EMBED";
    default: return {};
    }
}

}  // namespace

std::int64_t unitsOf(std::string_view text, Units units) {
    if (units == Units::Utf8) return static_cast<std::int64_t>(text.size());
    std::int64_t count = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto length = utf8SequenceLength(text, i);
        count += length == 4 ? 2 : 1;
        i += length == 0 ? 1 : length;
    }
    return count;
}

std::size_t byteAtColumn(std::string_view line, std::int64_t column, Units units) {
    if (column <= 0) return 0;
    if (units == Units::Utf8) {
        auto at = std::min(static_cast<std::size_t>(column), line.size());
        // A column inside a character stands for that character's start.
        while (at > 0 && at < line.size() && (static_cast<unsigned char>(line[at]) & 0xC0) == 0x80)
            --at;
        return at;
    }
    std::int64_t count = 0;
    std::size_t i = 0;
    while (i < line.size()) {
        const auto length = utf8SequenceLength(line, i);
        const std::int64_t width = length == 4 ? 2 : 1;
        if (count + width > column) break;
        count += width;
        i += length == 0 ? 1 : length;
    }
    return i;
}

OpenTemplate::OpenTemplate(std::string path, std::string text) : path_(std::move(path)) {
    std::size_t from = 0;
    while (from <= text.size()) {
        auto end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(from, end - from);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines_.push_back(std::move(line));
        if (end == text.size()) break;
        from = end + 1;
    }
    // As the import reads a file: the first line names the template, each later line is cut
    // to the characters a line record holds and loses its trailing blanks.
    for (std::size_t i = 1; i < lines_.size(); ++i) {
        const std::string_view line = trimTrailing(cutToCharacters(lines_[i], TextFile::LineWidth));
        if (!mayHoldPrompt(line)) continue;
        const PromptFields fields = parsePromptLine(line);
        TextPrompt p;
        p.line = static_cast<std::int64_t>(i);
        p.refusal = fields.refusal;
        p.symbol = fields.symbol;
        p.name = fields.name;
        p.type = fields.type;
        p.symbolAt = fields.symbol.empty()
                         ? 0
                         : static_cast<std::size_t>(fields.symbol.data() - line.data());
        p.textAt =
            fields.name.empty() ? 0 : static_cast<std::size_t>(fields.name.data() - line.data());
        prompts_.push_back(std::move(p));
    }
}

TextRange CatalogueAnswers::bytesRange(const OpenTemplate& doc, std::int64_t line, std::size_t from,
                                       std::size_t to) const {
    const std::string_view text = lineAt(doc, line);
    from = std::min(from, text.size());
    to = std::min(std::max(to, from), text.size());
    return {{line, unitsOf(text.substr(0, from), units_)},
            {line, unitsOf(text.substr(0, to), units_)}};
}

TextRange CatalogueAnswers::lineRange(const OpenTemplate& doc, std::int64_t line) const {
    return bytesRange(doc, line, 0, lineAt(doc, line).size());
}

std::optional<std::int32_t> CatalogueAnswers::templateId(const OpenTemplate& doc) const {
    return catalogue_.templateOf(doc.path());
}

std::optional<std::pair<std::string, TextRange>> CatalogueAnswers::nameAt(const OpenTemplate& doc,
                                                                          TextPosition at) const {
    const std::string_view line = lineAt(doc, at.line);
    std::size_t byte = byteAtColumn(line, at.character, units_);
    if (byte < line.size() && line[byte] == '%') ++byte;
    std::size_t start = byte;
    while (start > 0 && nameCharacter(line[start - 1])) --start;
    std::size_t end = byte;
    while (end < line.size() && nameCharacter(line[end])) ++end;
    if (start == 0 || line[start - 1] != '%' || end == start) return std::nullopt;
    return std::pair{std::string(line.substr(start - 1, end - start + 1)),
                     bytesRange(doc, at.line, start - 1, end)};
}

std::vector<PlaceInFile> CatalogueAnswers::definition(const OpenTemplate& doc,
                                                      TextPosition at) const {
    std::vector<PlaceInFile> places;
    const auto name = nameAt(doc, at);
    if (!name) return places;
    const std::string key = comparisonKey(name->first);
    // This template's prompt lines come from its text as it stands in the editor.
    for (const auto& p : doc.prompts()) {
        if (p.refusal != PromptRefusal::None) continue;
        const auto lead = leadingName(p.symbol);
        if (comparisonKey(lead) != key) continue;
        const auto from = p.symbolAt + static_cast<std::size_t>(lead.data() - p.symbol.data());
        places.push_back({doc.path(), bytesRange(doc, p.line, from, from + lead.size())});
    }
    const auto own = templateId(doc);
    for (const StoredPrompt* p : catalogue_.byName(key)) {
        if (own && p->templateId == *own) continue;
        const TextPosition start{p->line - 1, 0};
        places.push_back({std::string(catalogue_.templateFile(p->templateId)), {start, start}});
    }
    return places;
}

std::optional<HoverAnswer> CatalogueAnswers::hover(const OpenTemplate& doc, TextPosition at) const {
    const auto name = nameAt(doc, at);
    if (!name) return std::nullopt;
    const std::string key = comparisonKey(name->first);
    const auto own = templateId(doc);
    std::string symbol, text, type, file;
    std::int64_t line = 0;
    bool found = false;
    for (const auto& p : doc.prompts()) {
        if (p.refusal != PromptRefusal::None || comparisonKey(leadingName(p.symbol)) != key)
            continue;
        symbol = stored(p.symbol, SymbolWidth);
        text = stored(p.name, TextWidth);
        type = stored(p.type, TypeWidth);
        file = doc.path();
        line = p.line + 1;
        found = true;
        break;
    }
    const auto stored = catalogue_.byName(key);
    for (const StoredPrompt* p : stored) {
        if (found) break;
        if (own && p->templateId == *own) continue;
        symbol = p->symbol;
        text = p->name;
        type = p->type;
        file = catalogue_.templateFile(p->templateId);
        line = p->line;
        found = true;
    }
    if (!found) return std::nullopt;
    HoverAnswer answer;
    answer.range = name->second;
    answer.markdown = "**" + escaped(symbol) + "** \u2014 " + escaped(text) + "\n\nType: `" + type +
                      "`  \nTemplate: " + escaped(file) + ", line " + std::to_string(line);
    std::vector<std::string> others;  // other types, each once
    std::set<std::string> seen{foldCase(type)};
    for (const StoredPrompt* p : stored) {
        if (own && p->templateId == *own) continue;
        if (!seen.insert(foldCase(p->type)).second) continue;
        others.push_back("`" + p->type + "` (" + escaped(catalogue_.templateFile(p->templateId)) +
                         ")");
    }
    if (!others.empty()) {
        answer.markdown += "\n\nOther templates give it another type: ";
        const std::size_t shown = std::min<std::size_t>(others.size(), 5);
        for (std::size_t i = 0; i < shown; ++i) answer.markdown += (i ? ", " : "") + others[i];
        if (others.size() > shown)
            answer.markdown += " and " + std::to_string(others.size() - shown) + " more";
    }
    return answer;
}

CompletionAnswer CatalogueAnswers::completion(const OpenTemplate& doc, TextPosition at) const {
    CompletionAnswer answer;
    const std::string_view line = lineAt(doc, at.line);
    const std::size_t cursor = byteAtColumn(line, at.character, units_);
    const std::string_view before = line.substr(0, cursor);

    // The type position of a prompt statement: #PROMPT('text', TYPE…
    if (const auto p = before.rfind("#PROMPT("); p != std::string_view::npos && at.line > 0) {
        std::string_view rest = before.substr(p + 8);
        const auto quoteLength =
            rest.empty() ? 0 : std::max<std::size_t>(utf8SequenceLength(rest, 0), 1);
        const auto close = rest.find('\'', quoteLength);
        if (!rest.empty() && close != std::string_view::npos) {
            rest = rest.substr(close + 1);
            if (!rest.empty() && rest.front() == ',') {
                rest.remove_prefix(1);
                while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
                if (rest.find_first_of(",()' ") == std::string_view::npos) {
                    const std::string typed = foldCase(rest);
                    answer.replaces = bytesRange(doc, at.line, cursor - rest.size(), cursor);
                    for (const auto& word : catalogue_.typeWords()) {
                        if (!foldCase(word).starts_with(typed)) continue;
                        if (answer.entries.size() == MaxCompletions) {
                            answer.incomplete = true;
                            break;
                        }
                        answer.entries.push_back({word, {}, true});
                    }
                    return answer;
                }
            }
        }
    }

    std::size_t start = cursor;
    while (start > 0 && nameCharacter(line[start - 1])) --start;
    if (start == 0 || line[start - 1] != '%') return answer;
    const std::string typed = comparisonKey(line.substr(start, cursor - start));
    answer.replaces = bytesRange(doc, at.line, start - 1, cursor);
    std::set<std::string> listed;
    auto add = [&](std::string_view name, std::string_view text, std::string_view type) {
        const std::string key = comparisonKey(name);
        if (!std::string_view(key).substr(1).starts_with(typed)) return true;
        if (!listed.insert(key).second) return true;
        if (answer.entries.size() == MaxCompletions) {
            answer.incomplete = true;
            return false;
        }
        answer.entries.push_back(
            {std::string(name), "'" + std::string(text) + "' " + std::string(type), false});
        return true;
    };
    for (const auto& p : doc.prompts()) {
        if (p.refusal != PromptRefusal::None) continue;
        const auto lead = leadingName(p.symbol);
        if (!lead.empty() && !add(lead, stored(p.name, TextWidth), stored(p.type, TypeWidth)))
            return answer;
    }
    // This template's own prompts came from its text; the catalogue's may be out of date.
    const auto own = templateId(doc);
    catalogue_.eachNameFrom("%" + typed, [&](const StoredPrompt& p) {
        return (own && p.templateId == *own) || add(leadingName(p.symbol), p.name, p.type);
    });
    return answer;
}

std::vector<OutlineEntry> CatalogueAnswers::outline(const OpenTemplate& doc) const {
    std::vector<OutlineEntry> entries;
    for (const auto& p : doc.prompts()) {
        if (p.refusal != PromptRefusal::None) continue;
        const std::string_view symbol = trimTrailing(p.symbol);
        OutlineEntry e;
        e.symbol = symbol.empty() ? std::string("(no symbol)") : std::string(symbol);
        e.text = stored(p.name, TextWidth);
        e.line = lineRange(doc, p.line);
        e.selection = bytesRange(doc, p.line, p.symbolAt, p.symbolAt + symbol.size());
        entries.push_back(std::move(e));
    }
    return entries;
}

std::vector<Finding> CatalogueAnswers::diagnostics(const OpenTemplate& doc) const {
    std::vector<Finding> findings;
    std::vector<std::pair<std::string, std::int64_t>> keys;  // stored symbol key, 1-based line
    const auto own = templateId(doc);
    for (const auto& p : doc.prompts()) {
        if (p.refusal != PromptRefusal::None) {
            findings.push_back({Severity::Hint, lineRange(doc, p.line),
                                "This #PROMPT( line records no prompt: " + reasonText(p.refusal)});
            continue;
        }
        const std::string_view symbol = trimTrailing(p.symbol);
        const TextRange symbolRange =
            bytesRange(doc, p.line, p.symbolAt, p.symbolAt + symbol.size());
        const std::string storedSymbol(stored(p.symbol, SymbolWidth));
        const std::string key = comparisonKey(storedSymbol);
        const auto first =
            std::find_if(keys.begin(), keys.end(), [&](const auto& k) { return k.first == key; });
        if (first != keys.end()) {
            findings.push_back({Severity::Warning, symbolRange,
                                storedSymbol + " repeats the symbol prompted on line " +
                                    std::to_string(first->second) +
                                    "; the catalogue keeps only the first"});
            continue;
        }
        keys.emplace_back(key, p.line + 1);
        if (characterCount(symbol) > SymbolWidth) {
            findings.push_back({Severity::Warning, symbolRange,
                                "The symbol is longer than its field (" +
                                    std::to_string(SymbolWidth) + " characters) and will be cut"});
        }
        const std::string_view text = trimTrailing(p.name);
        if (characterCount(text) > TextWidth) {
            findings.push_back({Severity::Warning,
                                bytesRange(doc, p.line, p.textAt, p.textAt + text.size()),
                                "The prompt text is longer than its field (" +
                                    std::to_string(TextWidth) + " characters) and will be cut"});
        }
        const std::string type = foldCase(stored(p.type, TypeWidth));
        std::vector<std::string> others;
        std::set<std::string> seen{type};
        for (const StoredPrompt* s : catalogue_.bySymbol(key)) {
            if (own && s->templateId == *own) continue;
            if (!seen.insert(foldCase(s->type)).second) continue;
            others.push_back(s->type + " (" + std::string(catalogue_.templateFile(s->templateId)) +
                             ")");
        }
        if (!others.empty()) {
            std::string message = "Other templates give " + storedSymbol + " another type: ";
            const std::size_t shown = std::min<std::size_t>(others.size(), 5);
            for (std::size_t i = 0; i < shown; ++i) message += (i ? ", " : "") + others[i];
            if (others.size() > shown)
                message += " and " + std::to_string(others.size() - shown) + " more";
            findings.push_back({Severity::Information, symbolRange, message});
        }
    }
    return findings;
}

std::vector<SymbolAnswer> workspaceSymbols(PromptSearch& search, std::string_view query,
                                           int limit) {
    std::vector<SymbolAnswer> out;
    if (query.empty() || limit <= 0) return out;
    auto bySymbol = search.after(query, SearchField::Symbol, 0, limit);
    auto byText = search.after(query, SearchField::Name, 0, limit);
    std::vector<PromptHit> hits;
    std::merge(bySymbol.begin(), bySymbol.end(), byText.begin(), byText.end(),
               std::back_inserter(hits),
               [](const PromptHit& a, const PromptHit& b) { return a.place < b.place; });
    std::int64_t last = -1;
    for (auto& hit : hits) {
        if (hit.place == last) continue;
        last = hit.place;
        if (static_cast<int>(out.size()) == limit) break;
        out.push_back({std::move(hit.symbol), std::move(hit.name), std::move(hit.templateFile),
                       hit.lineNumber - 1});
    }
    return out;
}

std::vector<std::string> listTemplateFiles(const std::string& folder) {
    Queue<DirectoryEntry> listing;
    listDirectory(listing, folder + "*.tp*", 0);
    listing.sort([](const DirectoryEntry& a, const DirectoryEntry& b) {
        return a.NAME.value() < b.NAME.value();
    });
    std::vector<std::string> paths;
    for (const auto& entry : listing) {
        if (entry.trailingBlanks > 0) continue;
        paths.push_back(folder + std::string(entry.NAME.value()));
    }
    return paths;
}

void findReferences(const std::vector<std::string>& paths,
                    const std::vector<const OpenTemplate*>& open, std::string_view name,
                    Units units, std::size_t limit,
                    const std::function<bool(std::vector<PlaceInFile>&&)>& found,
                    const std::function<bool()>& stop) {
    const std::string key = comparisonKey(name);
    std::size_t total = 0;
    std::vector<PlaceInFile> places;
    // Adds the uses of the name on one line; false once the limit is reached.
    auto scanLine = [&](const std::string& path, std::int64_t number, std::string_view line) {
        for (auto at = line.find('%'); at != std::string_view::npos; at = line.find('%', at + 1)) {
            std::size_t end = at + 1;
            while (end < line.size() && nameCharacter(line[end])) ++end;
            if (end - at != key.size() || comparisonKey(line.substr(at, end - at)) != key) continue;
            if (total == limit) return false;
            ++total;
            places.push_back({path,
                              {{number, unitsOf(line.substr(0, at), units)},
                               {number, unitsOf(line.substr(0, end), units)}}});
        }
        return true;
    };
    TextFile file;
    for (const auto& path : paths) {
        if (stop()) return;
        bool more = true;
        const auto doc = std::find_if(open.begin(), open.end(),
                                      [&](const OpenTemplate* d) { return d->path() == path; });
        if (doc != open.end()) {
            std::int64_t number = 0;
            for (const auto& line : (*doc)->lines())
                if (!(more = scanLine(path, number++, line))) break;
        } else {
            file.setName(path);
            file.open(open_mode::ReadOnly | open_mode::DenyNone);
            if (file.isOpen()) {
                std::int64_t number = 0;
                while (more && file.next()) more = scanLine(path, number++, file.line());
                file.close();
            }
        }
        if (!places.empty() && !found(std::move(places))) return;
        places.clear();
        if (!more) return;
    }
}

}  // namespace velloran::lsp
