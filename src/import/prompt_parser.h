// The prompt-line parser: turns the lines of one template file into catalogue records. The
// first line makes the file's TEMPLATE record; a later prompt line makes one PROMPTS record.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velloran {

// Numbers and adds the TEMPLATE record of a file from its first line and the path the file
// was opened under (UTF-8). Returns whether the record was stored: it is not when its path
// repeats, ignoring letter case, one already recorded. The number is one beyond the highest
// stored, or `number` when given.
bool handleFirstLine(std::string_view line, std::string_view path,
                     std::optional<std::int32_t> number = std::nullopt);

// Why a later line yields no PROMPTS record by itself (a repeated symbol aside).
enum class PromptRefusal {
    None,         // the line is a prompt line
    NoStatement,  // it holds no "#PROMPT("
    Radio,        // it holds "RADIO"
    Embed,        // it holds "EMBED"
};

// The fields a later line gives, as parts of the line before any field cuts them to its width.
struct PromptFields {
    PromptRefusal refusal = PromptRefusal::None;
    std::string_view symbol, name, type;  // empty unless refusal is None
};

// Reads a later line as handleLaterLine does, storing nothing.
PromptFields parsePromptLine(std::string_view line);

// Adds a PROMPTS record for a later line of the file whose record is in the TEMPLATE buffer,
// when the line holds "#PROMPT(" and neither "RADIO" nor "EMBED". Returns whether a record
// was stored (a repeated symbol of the same template is not).
bool handleLaterLine(std::string_view line, std::int32_t lineCount);

// Whether a line can yield a prompt at all: it holds "#PROMPT(". The scan uses it to pass
// over the other lines without decoding them; handleLaterLine applies every rule itself.
bool mayHoldPrompt(std::string_view bytes);

}  // namespace velloran
