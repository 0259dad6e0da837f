// The protocol's message types as the server uses them, with their JSON conversions: positions,
// ranges, locations, the answers' shapes, error codes, and file URIs.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "lsp/answers.h"

namespace velloran::lsp {

using Json = nlohmann::json;

// JSON-RPC and protocol error codes.
namespace error_code {
inline constexpr int ParseError = -32700;
inline constexpr int InvalidRequest = -32600;
inline constexpr int MethodNotFound = -32601;
inline constexpr int InvalidParams = -32602;
inline constexpr int InternalError = -32603;
inline constexpr int ServerNotInitialized = -32002;
inline constexpr int RequestCancelled = -32800;
}  // namespace error_code

// A message's text: invalid UTF-8 (from a data file) replaced, never thrown.
std::string serialized(const Json& message);

// The path of a file: URI; nullopt for another scheme or a URI that is not well formed.
std::optional<std::string> pathFromUri(std::string_view uri);
std::string uriFromPath(std::string_view path);

Json toJson(const TextPosition& position);
Json toJson(const TextRange& range);
Json toJson(const PlaceInFile& place);
Json toJson(const HoverAnswer& hover);
Json toJson(const CompletionAnswer& completion);
Json toJson(const OutlineEntry& entry);
Json toJson(const Finding& finding);
Json toJson(const SymbolAnswer& symbol);

// The position of TextDocumentPositionParams; throws nlohmann::json::exception when absent.
TextPosition positionFrom(const Json& params);

}  // namespace velloran::lsp
