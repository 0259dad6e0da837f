#include "lsp/protocol.h"

#include <cstdint>

namespace velloran::lsp {

namespace {

// SymbolKind.Variable and CompletionItemKind's Variable and TypeParameter.
constexpr int VariableSymbol = 13;
constexpr int VariableItem = 6;
constexpr int TypeItem = 25;

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string serialized(const Json& message) {
    return message.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<std::string> pathFromUri(std::string_view uri) {
    constexpr std::string_view scheme = "file://";
    if (uri.size() < scheme.size()) return std::nullopt;
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(uri[i])) != scheme[i]) return std::nullopt;
    uri.remove_prefix(scheme.size());
    // An authority of "localhost" or none: the path follows.
    if (uri.starts_with("localhost/")) uri.remove_prefix(9);
    if (!uri.starts_with('/')) return std::nullopt;
    std::string path;
    for (std::size_t i = 0; i < uri.size(); ++i) {
        if (uri[i] == '?' || uri[i] == '#') break;
        if (uri[i] != '%') {
            path += uri[i];
            continue;
        }
        if (i + 2 >= uri.size()) return std::nullopt;
        const int hi = hexValue(uri[i + 1]), lo = hexValue(uri[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        const char c = static_cast<char>(hi * 16 + lo);
        if (c == '\0') return std::nullopt;
        path += c;
        i += 2;
    }
    return path;
}

std::string uriFromPath(std::string_view path) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') ||
                           std::string_view("-._~/").find(ch) != std::string_view::npos;
        if (plain) {
            uri += ch;
        } else {
            uri += '%';
            uri += digits[c >> 4];
            uri += digits[c & 15];
        }
    }
    return uri;
}

Json toJson(const TextPosition& position) {
    return {{"line", position.line}, {"character", position.character}};
}

Json toJson(const TextRange& range) {
    return {{"start", toJson(range.start)}, {"end", toJson(range.end)}};
}

Json toJson(const PlaceInFile& place) {
    return {{"uri", uriFromPath(place.path)}, {"range", toJson(place.range)}};
}

Json toJson(const HoverAnswer& hover) {
    return {{"contents", {{"kind", "markdown"}, {"value", hover.markdown}}},
            {"range", toJson(hover.range)}};
}

Json toJson(const CompletionAnswer& completion) {
    Json items = Json::array();
    for (const auto& e : completion.entries) {
        Json item = {{"label", e.label},
                     {"kind", e.isType ? TypeItem : VariableItem},
                     {"textEdit", {{"range", toJson(completion.replaces)}, {"newText", e.label}}}};
        if (!e.detail.empty()) item["detail"] = e.detail;
        items.push_back(std::move(item));
    }
    return {{"isIncomplete", completion.incomplete}, {"items", std::move(items)}};
}

Json toJson(const OutlineEntry& entry) {
    Json symbol = {{"name", entry.symbol},
                   {"kind", VariableSymbol},
                   {"range", toJson(entry.line)},
                   {"selectionRange", toJson(entry.selection)}};
    if (!entry.text.empty()) symbol["detail"] = entry.text;
    return symbol;
}

Json toJson(const Finding& finding) {
    return {{"range", toJson(finding.range)},
            {"severity", static_cast<int>(finding.severity)},
            {"source", "velloran"},
            {"message", finding.message}};
}

Json toJson(const SymbolAnswer& symbol) {
    const TextPosition start{symbol.line, 0};
    return {{"name", symbol.symbol},
            {"kind", VariableSymbol},
            {"containerName", symbol.text},
            {"location", toJson(PlaceInFile{symbol.path, {start, start}})}};
}

TextPosition positionFrom(const Json& params) {
    const Json& position = params.at("position");
    auto number = [&position](const char* name) {
        const Json& value = position.at(name);
        // A float or an unsigned number beyond the signed range would not convert soundly.
        if (!value.is_number_integer() ||
            (value.is_number_unsigned() && value.get<std::uint64_t>() > INT64_MAX))
            throw Json::type_error::create(
                302, std::string("position ") + name + " is not a whole number", &value);
        return value.get<std::int64_t>();
    };
    return {number("line"), number("character")};
}

}  // namespace velloran::lsp
