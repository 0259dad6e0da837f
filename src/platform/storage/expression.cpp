/*
 * Keeps a table of names per thread, each tied to an integer variable or a text field, and parses
 * one-condition filter texts. The bind functions share one helper that adds or replaces an entry,
 * and lookups go through the same table. The parser never consults that table: it hands back an
 * operand's name as written, so resolving it is left to the caller.
 */
#include "platform/storage/expression.h"

#include <charconv>
#include <vector>

namespace velloran {

namespace {

struct Binding {
    std::string name;
    BoundField target;
};

// Being thread_local, the list needs no lock, and a name bound on one thread is unknown on
// another.
std::vector<Binding>& bindings() {
    thread_local std::vector<Binding> b;
    return b;
}

// Replaces in place, so a name has at most one entry and the lookup can stop at its first match.
void bind(std::string_view name, BoundField target) {
    for (auto& b : bindings()) {
        if (sameName(b.name, name)) {
            b.target = target;
            return;
        }
    }
    bindings().push_back({std::string(name), target});
}

bool isNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == ':'; }

void skipBlanks(std::string_view text, std::size_t& at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
}

// Leaves `at` unmoved and returns an empty view when no name starts there.
std::string_view readName(std::string_view text, std::size_t& at) {
    const auto start = at;
    if (at >= text.size() || !isNameStart(text[at])) return {};
    while (at < text.size() && isNameChar(text[at])) ++at;
    return text.substr(start, at - start);
}

}  // namespace

void bindRecord(const TableDef& table, const std::vector<BoundField>& buffer) {
    for (std::size_t i = 0; i < table.fields.size() && i < buffer.size(); ++i) {
        bind(table.fields[i].name, buffer[i]);
    }
}

// Only the address is kept: the variable must outlive the binding or be unbound first. One of the
// two pointers is set, which tells the kinds apart.
void bindName(std::string_view name, std::int32_t& variable) { bind(name, {&variable, nullptr}); }
void bindName(std::string_view name, TextField& variable) { bind(name, {nullptr, &variable}); }

void unbindName(std::string_view name) {
    std::erase_if(bindings(), [&](const Binding& b) { return sameName(b.name, name); });
}

std::optional<BoundField> boundName(std::string_view name) {
    for (const auto& b : bindings()) {
        if (sameName(b.name, name)) return b.target;
    }
    return std::nullopt;
}

std::optional<FilterExpression> parseFilter(std::string_view text) {
    FilterExpression out;
    std::size_t at = 0;
    skipBlanks(text, at);
    const auto field = readName(text, at);
    if (field.empty()) return std::nullopt;
    out.field = field;
    skipBlanks(text, at);
    if (at >= text.size() || text[at] != '=') return std::nullopt;
    ++at;
    skipBlanks(text, at);
    if (at >= text.size()) return std::nullopt;
    if (text[at] == '\'') {
        std::string value;
        ++at;
        for (;;) {
            if (at >= text.size()) return std::nullopt;  // no closing quote
            if (text[at] == '\'') {
                // A doubled quote is looked for before a closing one, so 'it''s' yields it's.
                if (at + 1 < text.size() && text[at + 1] == '\'') {
                    value += '\'';
                    at += 2;
                    continue;
                }
                ++at;
                break;
            }
            value += text[at++];
        }
        out.literal = std::move(value);
    } else if (text[at] == '-' || (text[at] >= '0' && text[at] <= '9')) {
        std::int64_t number = 0;
        const auto* first = text.data() + at;
        // Stops at the first non-digit, so "12x" reads 12 here and is refused by the end check
        // below. A lone "-" or a number beyond 64 bits fails at once.
        const auto result = std::from_chars(first, text.data() + text.size(), number);
        if (result.ec != std::errc()) return std::nullopt;
        at += static_cast<std::size_t>(result.ptr - first);
        out.literal = number;
    } else {
        const auto operand = readName(text, at);
        if (operand.empty()) return std::nullopt;
        out.operandName = operand;
    }
    skipBlanks(text, at);
    if (at != text.size()) return std::nullopt;
    return out;
}

}  // namespace velloran
