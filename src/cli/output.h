// Writing catalogue records as TSV (a header line, escaped values) or as JSON Lines.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/options.h"
#include "platform/storage/record.h"

namespace velloran::cli {

// A value of a reported row that may be absent: a number, a text, or nothing (an empty TSV
// value, a JSON null).
using RowValue = std::variant<std::monostate, std::int64_t, std::string>;

class RecordWriter {
public:
    RecordWriter(std::FILE* out, Format format, std::vector<std::string_view> fields);
    // Writes the header line, for formats that have one.
    void begin();
    void write(const std::vector<FieldValue>& values);
    void write(const std::vector<RowValue>& values);
    // Flushes; false when the output could not be written.
    bool finish();
    // Rows written so far.
    std::int64_t rows() const { return rows_; }

private:
    void put(std::size_t field, const std::int64_t* number, const std::string* text);
    void endRow();

    std::FILE* out_;
    Format format_;
    std::vector<std::string_view> fields_;
    std::string line_;
    std::int64_t rows_ = 0;
};

// A TSV value: backslash, tab, CR and LF escaped as \\, \t, \r, \n.
std::string escapeTsv(std::string_view text);
// The same, appended to `out`.
void appendTsv(std::string& out, std::string_view text);
// A JSON string literal, quotes included; bytes that are not valid UTF-8 become U+FFFD.
std::string jsonString(std::string_view text);

}  // namespace velloran::cli
