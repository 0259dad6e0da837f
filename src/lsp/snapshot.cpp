#include "lsp/snapshot.h"

#include <algorithm>
#include <tuple>

#include "catalogue/tables.h"
#include "catalogue/warnings.h"
#include "platform/error.h"
#include "platform/storage/view.h"
#include "platform/text/case_fold.h"
#include "platform/text/text.h"

namespace velloran::lsp {

bool nameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::string_view leadingName(std::string_view symbol) {
    const auto from = symbol.find_first_not_of(' ');
    if (from == std::string_view::npos || symbol[from] != '%') return {};
    std::size_t end = from + 1;
    while (end < symbol.size() && nameCharacter(symbol[end])) ++end;
    if (end == from + 1) return {};
    return symbol.substr(from, end - from);
}

std::string comparisonKey(std::string_view text) { return foldCase(trimTrailing(text)); }

std::string_view typeWord(std::string_view type) {
    type = type.substr(0, type.find('('));
    while (!type.empty() && type.front() == ' ') type.remove_prefix(1);
    while (!type.empty() && type.back() == ' ') type.remove_suffix(1);
    return type;
}

void CatalogueSnapshot::addTemplate(std::int32_t id, std::string file) {
    templates_.emplace_back(id, std::move(file));
}

void CatalogueSnapshot::addPrompt(StoredPrompt prompt) {
    prompt.nameKey = comparisonKey(leadingName(prompt.symbol));
    prompt.symbolKey = comparisonKey(prompt.symbol);
    prompts_.push_back(std::move(prompt));
}

void CatalogueSnapshot::index() {
    std::sort(templates_.begin(), templates_.end());
    paths_.clear();
    for (const auto& [id, file] : templates_) paths_.emplace_back(file, id);
    std::sort(paths_.begin(), paths_.end());
    std::sort(prompts_.begin(), prompts_.end(), [](const StoredPrompt& a, const StoredPrompt& b) {
        return std::tie(a.templateId, a.line) < std::tie(b.templateId, b.line);
    });
    nameOrder_.resize(prompts_.size());
    for (std::uint32_t i = 0; i < nameOrder_.size(); ++i) nameOrder_[i] = i;
    symbolOrder_ = nameOrder_;
    // prompts_ is in template and line order, so a stable sort keeps that order within a key.
    std::stable_sort(nameOrder_.begin(), nameOrder_.end(),
                     [this](std::uint32_t a, std::uint32_t b) {
                         return prompts_[a].nameKey < prompts_[b].nameKey;
                     });
    std::stable_sort(symbolOrder_.begin(), symbolOrder_.end(),
                     [this](std::uint32_t a, std::uint32_t b) {
                         return prompts_[a].symbolKey < prompts_[b].symbolKey;
                     });
    std::vector<std::pair<std::string, std::string>> words;  // folded, as stored
    for (const auto& p : prompts_) {
        const auto word = typeWord(p.type);
        if (!word.empty()) words.emplace_back(foldCase(word), std::string(word));
    }
    std::sort(words.begin(), words.end());
    typeWords_.clear();
    for (std::size_t i = 0; i < words.size(); ++i)
        if (i == 0 || words[i].first != words[i - 1].first) typeWords_.push_back(words[i].second);
}

std::string_view CatalogueSnapshot::templateFile(std::int32_t id) const {
    const auto at = std::lower_bound(templates_.begin(), templates_.end(), id,
                                     [](const auto& t, std::int32_t v) { return t.first < v; });
    return at != templates_.end() && at->first == id ? std::string_view(at->second)
                                                     : std::string_view();
}

std::optional<std::int32_t> CatalogueSnapshot::templateOf(std::string_view path) const {
    const auto at =
        std::lower_bound(paths_.begin(), paths_.end(), path, [](const auto& t, std::string_view v) {
            return std::string_view(t.first) < v;
        });
    if (at != paths_.end() && at->first == path) return at->second;
    return std::nullopt;
}

namespace {

template <typename Key>
std::vector<const StoredPrompt*> equalRange(const std::vector<StoredPrompt>& prompts,
                                            const std::vector<std::uint32_t>& order,
                                            std::string_view key, Key member) {
    auto at =
        std::lower_bound(order.begin(), order.end(), key, [&](std::uint32_t i, std::string_view k) {
            return std::string_view(prompts[i].*member) < k;
        });
    std::vector<const StoredPrompt*> out;
    for (; at != order.end() && std::string_view(prompts[*at].*member) == key; ++at)
        out.push_back(&prompts[*at]);
    return out;
}

}  // namespace

std::vector<const StoredPrompt*> CatalogueSnapshot::byName(std::string_view key) const {
    if (key.empty()) return {};
    return equalRange(prompts_, nameOrder_, key, &StoredPrompt::nameKey);
}

std::vector<const StoredPrompt*> CatalogueSnapshot::bySymbol(std::string_view key) const {
    return equalRange(prompts_, symbolOrder_, key, &StoredPrompt::symbolKey);
}

bool readCatalogue(CatalogueSnapshot& into, std::string& reason) {
    auto readToEnd = [&reason](const View& view) {
        if (lastError() == error::NoMoreRecords) return true;
        reason = view.file().name() + ": " + errorDescription();
        return false;
    };
    PROMPTS().beginBatch();
    View templates(TEMPLATE());
    templates.setOrder(key::TEM_TEMPLATEIDKEY);
    templates.open();
    while (templates.next())
        into.addTemplate(TEM.TEMPLATEID, std::string(TEM.TEMPLATEFILE.value()));
    bool ok = readToEnd(templates);
    templates.close();
    if (ok) {
        View prompts(PROMPTS());
        prompts.setOrder(key::PRO_PROMPTFILESYMBOLKEY);
        prompts.open();
        while (prompts.next()) {
            StoredPrompt p;
            p.templateId = PRO.TEMPLATEFILEID;
            p.line = PRO.LINENUMBER;
            p.symbol = PRO.PROMPTSYMBOL.value();
            p.name = PRO.PROMPTNAME.value();
            p.type = PRO.PROMPTTYPE.value();
            into.addPrompt(std::move(p));
        }
        ok = readToEnd(prompts);
        prompts.close();
    }
    PROMPTS().endBatch();
    into.index();
    return ok;
}

}  // namespace velloran::lsp
