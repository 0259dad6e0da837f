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

class RecordWriter {
public:
    RecordWriter(std::FILE* out, Format format, std::vector<std::string_view> fields);
    // Writes the header line, for formats that have one.
    void begin();
    void write(const std::vector<FieldValue>& values);
    // Flushes; false when the output could not be written.
    bool finish();

private:
    std::FILE* out_;
    Format format_;
    std::vector<std::string_view> fields_;
    std::string line_;
};

// A TSV value: backslash, tab, CR and LF escaped as \\, \t, \r, \n.
std::string escapeTsv(std::string_view text);
// A JSON string literal, quotes included; bytes that are not valid UTF-8 become U+FFFD.
std::string jsonString(std::string_view text);

}  // namespace velloran::cli
