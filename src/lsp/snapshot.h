// The catalogue as the language server answers from it: every template and prompt read once
// after an import, held with the orders its answers look them up in. Read-only once built, so
// the server's thread reads it while a worker builds the next one.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velloran::lsp {

struct StoredPrompt {
    std::int32_t templateId = 0;
    std::int32_t line = 0;  // LINENUMBER, 1-based
    std::string symbol, name, type;
    std::string nameKey;    // the folded leading %name of the symbol; blank when it has none
    std::string symbolKey;  // the folded whole symbol, as the catalogue's key compares it
};

// The `%name` a symbol leads with after any leading blanks ("%UseCache" of
// " %UseCache,DEFAULT(1)"); blank when it does not begin with one.
std::string_view leadingName(std::string_view symbol);
// Whether a byte may stand in a %name after its '%': an ASCII letter, digit or '_'.
bool nameCharacter(char c);
// The folded form names and symbols are compared in (letter case ignored by the one folding,
// trailing blanks dropped).
std::string comparisonKey(std::string_view text);
// A stored type's name: the word before any '(' ("@s20" of "@s20(...)"), blanks dropped.
std::string_view typeWord(std::string_view type);

class CatalogueSnapshot {
public:
    void addTemplate(std::int32_t id, std::string file);
    void addPrompt(StoredPrompt prompt);
    // Builds the orders; call once after the last add.
    void index();

    const std::vector<StoredPrompt>& prompts() const { return prompts_; }
    std::string_view templateFile(std::int32_t id) const;
    // The template stored under `path`, when one is.
    std::optional<std::int32_t> templateOf(std::string_view path) const;
    // The prompts whose nameKey is `key`, in template then line order.
    std::vector<const StoredPrompt*> byName(std::string_view key) const;
    // The prompts whose symbolKey is `key`, in template then line order.
    std::vector<const StoredPrompt*> bySymbol(std::string_view key) const;
    // Calls `visit` for each prompt whose nameKey begins with `prefix`, in nameKey, template
    // and line order, until it returns false.
    template <typename Visit>
    void eachNameFrom(std::string_view prefix, Visit visit) const;
    // The type words the catalogue holds, each once, in folded order.
    const std::vector<std::string>& typeWords() const { return typeWords_; }

private:
    std::vector<std::pair<std::int32_t, std::string>> templates_;  // by id
    std::vector<std::pair<std::string, std::int32_t>> paths_;      // path -> id, by path
    std::vector<StoredPrompt> prompts_;
    std::vector<std::uint32_t> nameOrder_;    // prompts_ by nameKey, template, line
    std::vector<std::uint32_t> symbolOrder_;  // prompts_ by symbolKey, template, line
    std::vector<std::string> typeWords_;
};

template <typename Visit>
void CatalogueSnapshot::eachNameFrom(std::string_view prefix, Visit visit) const {
    auto at = std::lower_bound(nameOrder_.begin(), nameOrder_.end(), prefix,
                               [this](std::uint32_t i, std::string_view key) {
                                   return std::string_view(prompts_[i].nameKey) < key;
                               });
    for (; at != nameOrder_.end(); ++at) {
        const StoredPrompt& p = prompts_[*at];
        if (!std::string_view(p.nameKey).starts_with(prefix)) break;
        if (!visit(p)) break;
    }
}

// Reads the open catalogue (TEMPLATE and PROMPTS, open in the calling thread) into a snapshot.
// False with `reason` set when a read failed.
bool readCatalogue(CatalogueSnapshot& into, std::string& reason);

}  // namespace velloran::lsp
