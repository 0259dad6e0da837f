// Names known to filter expressions (record fields and variables, bound per thread) and the
// filter form views accept: a field, "=", and a bound name or a literal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/storage/record.h"
#include "platform/text/text.h"

namespace velloran {

// Binds every field of a record buffer under its field name ("PRO:TEMPLATEFILEID"), for the
// calling thread. Binding a name again replaces what it named.
void bindRecord(const TableDef& table, const std::vector<BoundField>& buffer);
// Binds a variable under a name for the calling thread.
void bindName(std::string_view name, std::int32_t& variable);
void bindName(std::string_view name, TextField& variable);
void unbindName(std::string_view name);
// What a name is bound to on the calling thread (letter case ignored), or nullopt.
std::optional<BoundField> boundName(std::string_view name);

// A parsed filter: `field` = `operand`, where the operand is a name or a literal.
struct FilterExpression {
    std::string field;                  // the left name, as written
    std::string operandName;            // the right name, when the operand is a name
    std::optional<FieldValue> literal;  // the right value, when it is a number or quoted text
};

// Parses "NAME = NAME", "NAME = 123" or "NAME = 'text'" ('' stands for one quote inside
// text). Names are letters, digits, '_' and ':' and start with a letter or '_'; blanks around
// the parts are allowed. Returns nullopt for anything else.
std::optional<FilterExpression> parseFilter(std::string_view text);

}  // namespace velloran
