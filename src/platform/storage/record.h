// Record layouts of keyed data files: the fields of a table, the keys over them, and the
// binding of a layout to the live record buffer that reads fill and adds write from.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/field_value.h"
#include "platform/text/text.h"

namespace velloran {

enum class FieldKind { Number, Text };

struct FieldDef {
    std::string_view name;  // with the record's prefix, e.g. "TEM:TEMPLATEID"
    FieldKind kind;
    int width;  // characters, for text fields; 0 for numbers (signed 32-bit)
    // The column name: the field name without its prefix.
    std::string_view column() const;
};

// Key numbers index TableDef::keys, in declaration order.
using KeyNumber = int;

struct KeyDef {
    std::string_view name;        // e.g. "TEM:TEMPLATEFILEKEY"
    std::vector<int> components;  // field indexes, in key order; all ascending
    bool unique;                  // an add that repeats the key's value fails
    bool primary;
};

struct TableDef {
    std::string_view name;    // the table and its data file, e.g. "TEMPLATE"
    std::string_view prefix;  // e.g. "TEM"
    std::vector<FieldDef> fields;
    std::vector<KeyDef> keys;
    // The index of a field by name (letter case ignored), or -1.
    int fieldIndex(std::string_view fieldName) const;
};

// One field of a record buffer: exactly one of the two pointers is set.
struct BoundField {
    std::int32_t* number = nullptr;
    TextField* text = nullptr;
};

// A row as stored: its row id (the order of adding) and every field's value in field order.
struct StoredRow {
    std::int64_t rowid = 0;
    std::vector<FieldValue> values;
};

// Reads field `index` of a buffer as a value, and writes a value into it (numbers outside the
// 32-bit range are clamped; texts are cut to the field's width).
FieldValue fieldValue(const BoundField& field);
void assignField(const BoundField& field, const FieldValue& value);

// Case-insensitive comparison of ASCII names, as names of fields and variables are matched.
bool sameName(std::string_view a, std::string_view b);

}  // namespace velloran
