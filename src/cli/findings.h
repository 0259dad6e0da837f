// What diff and check have in common: the rows they report (a value may be absent), the exit
// statuses they end with, and (from key_order.h) the order of texts that the catalogue's keys make.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/key_order.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/terminal.h"

namespace velloran::cli {

// Exit statuses, as diff(1) has them: nothing found, something found, trouble.
inline constexpr int NothingFound = 0;
inline constexpr int SomethingFound = 1;
inline constexpr int Trouble = 2;

// A reported value: a number, a text, or nothing.
using Finding = RowValue;

// Writes rows as the listings write records; finishing says on stderr when it could not.
class FindingWriter : public RecordWriter {
public:
    using RecordWriter::RecordWriter;
    // Flushes; false, with a message on stderr, when the output could not be written.
    bool finish();
};

}  // namespace velloran::cli
