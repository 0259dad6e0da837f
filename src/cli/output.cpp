#include "cli/output.h"

#include <charconv>

#include "platform/text/encoding.h"
#include "platform/text/text.h"

namespace velloran::cli {

// The field names are kept as views, so the text behind them must outlive the writer.
RecordWriter::RecordWriter(std::FILE* out, Format format, std::vector<std::string_view> fields)
    : out_(out), format_(format), fields_(std::move(fields)) {}

void RecordWriter::begin() {
    if (format_ != Format::Tsv) return;
    line_.clear();
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        if (i > 0) line_ += '\t';
        line_ += fields_[i];
    }
    line_ += '\n';
    std::fwrite(line_.data(), 1, line_.size(), out_);
}

// The row stops at the shorter of values and fields. A value that is neither an integer nor a
// string gives two null pointers, which put takes as absent.
void RecordWriter::write(const std::vector<FieldValue>& values) {
    line_.clear();
    for (std::size_t i = 0; i < values.size() && i < fields_.size(); ++i) {
        put(i, std::get_if<std::int64_t>(&values[i]), std::get_if<std::string>(&values[i]));
    }
    endRow();
}

void RecordWriter::write(const std::vector<RowValue>& values) {
    line_.clear();
    for (std::size_t i = 0; i < values.size() && i < fields_.size(); ++i) {
        put(i, std::get_if<std::int64_t>(&values[i]), std::get_if<std::string>(&values[i]));
    }
    endRow();
}

// Adds one field's value to the row being built: TSV leaves an absent value empty, JSON
// writes null.
void RecordWriter::put(std::size_t field, const std::int64_t* number, const std::string* text) {
    if (format_ == Format::Tsv) {
        if (field > 0) line_ += '\t';
        if (number) {
            char digits[24];
            const auto end = std::to_chars(digits, digits + sizeof digits, *number).ptr;
            line_.append(digits, end);
        } else if (text) {
            appendTsv(line_, *text);
        }
        return;
    }
    line_ += field == 0 ? '{' : ',';
    line_ += jsonString(fields_[field]);
    line_ += ':';
    if (number) line_ += std::to_string(*number);
    else if (text) line_ += jsonString(*text);
    else line_ += "null";
}

void RecordWriter::endRow() {
    // When put never ran, the opening brace is missing too, so both are written here.
    if (format_ == Format::Jsonl) line_ += line_.empty() ? "{}" : "}";
    line_ += '\n';
    std::fwrite(line_.data(), 1, line_.size(), out_);
    ++rows_;
}

// The stream's error flag stays set, so a failed fwrite of an earlier row shows here even if this
// flush succeeds.
bool RecordWriter::finish() { return std::fflush(out_) == 0 && !std::ferror(out_); }

void appendTsv(std::string& out, std::string_view text) {
    // Runs without a character to escape, the common case, are appended whole.
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const char* escaped = c == '\\'   ? "\\\\"
                              : c == '\t' ? "\\t"
                              : c == '\r' ? "\\r"
                              : c == '\n' ? "\\n"
                                          : nullptr;
        if (escaped == nullptr) continue;
        out.append(text.substr(run, i - run));
        out.append(escaped, 2);
        run = i + 1;
    }
    out.append(text.substr(run));
}

std::string escapeTsv(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    appendTsv(out, text);
    return out;
}

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t n = utf8SequenceLength(text, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        if (n > 1) {
            out.append(text.substr(i, n));
        } else if (c == '"') {
            out += "\\\"";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            static const char* digits = "0123456789abcdef";
            out += "\\u00";
            out += digits[c >> 4];
            out += digits[c & 15];
        } else {
            out += static_cast<char>(c);
        }
        i += n;
    }
    return out + "\"";
}

}  // namespace velloran::cli
