#include "import/prompt_parser.h"

#include <algorithm>

#include "catalogue/tables.h"
#include "platform/error.h"
#include "platform/text/encoding.h"
#include "platform/text/text.h"

namespace velloran {

namespace {
constexpr std::string_view PromptStatement = "#PROMPT(";
}

bool handleFirstLine(std::string_view line, std::string_view path,
                     std::optional<std::int32_t> given) {
    // Number the record: one beyond the highest number stored, read before the buffer is
    // cleared so the number survives the clearing.
    std::int32_t number = 0;
    if (given) {
        number = *given;
    } else {
        TEMPLATE().setOrder(key::TEM_TEMPLATEIDKEY);
        TEMPLATE().previous();
        number = lastError() != error::NoError ? 1 : TEM.TEMPLATEID + 1;
    }
    TEM.clear();
    TEM.TEMPLATEID = number;

    if (search(upper(line), "#TEMPLATE(", 1) != 0) {
        // The name lies between the line's first two quotes, wherever they stand.
        const auto a = search(line, "'", 1);
        const auto b = a != 0 ? search(line, "'", a + 1) : 0;
        if (a != 0 && b != 0) TEM.TEMPLATENAME = copy(line, a + 1, b - a - 1);
        else TEM.TEMPLATENAME.clear();
    }
    TEM.TEMPLATEFILE = path;
    TEMPLATE().addAt(templateRowId(number));
    return lastError() == error::NoError;
}

PromptFields parsePromptLine(std::string_view line) {
    PromptFields fields;
    const auto p = search(line, PromptStatement, 1);
    if (p == 0) {
        fields.refusal = PromptRefusal::NoStatement;
        return fields;
    }
    if (search(line, "RADIO", 1) != 0) fields.refusal = PromptRefusal::Radio;
    else if (search(line, "EMBED", 1) != 0) fields.refusal = PromptRefusal::Embed;
    if (fields.refusal != PromptRefusal::None) return fields;

    // The opening quote is taken to be the character right after "#PROMPT(", at position
    // p + 8; the prompt text begins after it, however many bytes that character takes.
    const auto quote = static_cast<std::size_t>(p + 7);  // 0-based
    const auto quoteBytes =
        quote < line.size() ? std::max<std::size_t>(utf8SequenceLength(line, quote), 1) : 1;
    const auto nameFrom = p + 8 + static_cast<std::int32_t>(quoteBytes);
    const auto a = search(line, "'", nameFrom);  // ends the prompt text
    const auto b = search(line, ")", a);         // closes the prompt statement
    const auto c = search(line, ",", b);         // precedes the symbol
    const auto d = search(line, "#!", c + 1);    // a comment after the symbol
    const auto e = search(line, ",", c + 1);     // an attribute after the symbol

    if (d != 0) fields.symbol = copy(line, c + 1, d - 1 - c);
    else if (e != 0) fields.symbol = copy(line, c + 1, e - 1 - c);
    else fields.symbol = copy(line, c + 1, static_cast<std::int32_t>(line.size()) - c);

    fields.name = copy(line, nameFrom, a - nameFrom);

    const auto f = search(line, ",", a);
    const auto g = search(line, ")", a);
    fields.type = copy(line, f + 1, g - 1 - f);
    return fields;
}

bool handleLaterLine(std::string_view line, std::int32_t lineCount) {
    const PromptFields fields = parsePromptLine(line);
    if (fields.refusal != PromptRefusal::None) return false;

    PRO.clear();
    PRO.TEMPLATEFILEID = TEM.TEMPLATEID;
    PRO.PROMPTSYMBOL = fields.symbol;
    PRO.PROMPTNAME = fields.name;
    PRO.PROMPTTYPE = fields.type;
    PRO.LINENUMBER = lineCount;
    PROMPTS().addAt(promptRowId(PRO.TEMPLATEFILEID, lineCount));
    return lastError() == error::NoError;
}

bool mayHoldPrompt(std::string_view bytes) {
    return bytes.find(PromptStatement) != std::string_view::npos;
}

}  // namespace velloran
