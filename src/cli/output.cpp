#include "cli/output.h"

#include "platform/text/encoding.h"
#include "platform/text/text.h"

namespace velloran::cli {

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

void RecordWriter::write(const std::vector<FieldValue>& values) {
    line_.clear();
    if (format_ == Format::Jsonl) line_ += '{';
    for (std::size_t i = 0; i < values.size() && i < fields_.size(); ++i) {
        const auto* number = std::get_if<std::int64_t>(&values[i]);
        if (format_ == Format::Tsv) {
            if (i > 0) line_ += '\t';
            line_ += number ? std::to_string(*number) : escapeTsv(std::get<std::string>(values[i]));
        } else {
            if (i > 0) line_ += ',';
            line_ += jsonString(fields_[i]);
            line_ += ':';
            line_ +=
                number ? std::to_string(*number) : jsonString(std::get<std::string>(values[i]));
        }
    }
    if (format_ == Format::Jsonl) line_ += '}';
    line_ += '\n';
    std::fwrite(line_.data(), 1, line_.size(), out_);
}

bool RecordWriter::finish() { return std::fflush(out_) == 0 && !std::ferror(out_); }

std::string escapeTsv(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        default: out += c; break;
        }
    }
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
