// What diff and check have in common: the rows they report (a value may be absent), the exit
// statuses they end with, and the comparison of texts that the catalogue's keys make.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/options.h"
#include "cli/terminal.h"

namespace velloran::cli {

// Exit statuses, as diff(1) has them: nothing found, something found, trouble.
inline constexpr int NothingFound = 0;
inline constexpr int SomethingFound = 1;
inline constexpr int Trouble = 2;

// A reported value: a number, a text, or nothing (an empty TSV value, a JSON null).
using Finding = std::variant<std::monostate, std::int64_t, std::string>;

// Writes rows as the listings write records: TSV with a header line and the listings'
// escaping, or JSON Lines.
class FindingWriter {
public:
    FindingWriter(std::FILE* out, Format format, std::vector<std::string_view> fields);
    void begin();
    void write(const std::vector<Finding>& values);
    // Flushes; false, with a message on stderr, when the output could not be written.
    bool finish();
    std::int64_t rows() const { return rows_; }

private:
    std::FILE* out_;
    Format format_;
    std::vector<std::string_view> fields_;
    std::string line_;
    std::int64_t rows_ = 0;
};

// The order of the catalogue's keys: byte by byte with ASCII letter case ignored, a text
// before every longer text it begins.
int compareNoCase(std::string_view a, std::string_view b);

// The messages of the data files on stderr, as for the other commands, but a halt ends the
// program with Trouble: status 1 means that something was found.
class TroubleMessages final : public MessageService {
public:
    explicit TroubleMessages(MessageService& messages) : messages_(messages) {}
    int message(const MessageRequest& request) override { return messages_.message(request); }
    [[noreturn]] void halt(int exitCode, std::string_view text) override;

private:
    MessageService& messages_;
};

}  // namespace velloran::cli
