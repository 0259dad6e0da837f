#include "cli/findings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cli/output.h"

namespace velloran::cli {

FindingWriter::FindingWriter(std::FILE* out, Format format, std::vector<std::string_view> fields)
    : out_(out), format_(format), fields_(std::move(fields)) {}

void FindingWriter::begin() {
    if (format_ != Format::Tsv) return;
    line_.clear();
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        if (i > 0) line_ += '\t';
        line_ += fields_[i];
    }
    line_ += '\n';
    std::fwrite(line_.data(), 1, line_.size(), out_);
}

void FindingWriter::write(const std::vector<Finding>& values) {
    line_.clear();
    if (format_ == Format::Jsonl) line_ += '{';
    for (std::size_t i = 0; i < values.size() && i < fields_.size(); ++i) {
        const auto* number = std::get_if<std::int64_t>(&values[i]);
        const auto* text = std::get_if<std::string>(&values[i]);
        if (format_ == Format::Tsv) {
            if (i > 0) line_ += '\t';
            if (number) line_ += std::to_string(*number);
            else if (text) line_ += escapeTsv(*text);
        } else {
            if (i > 0) line_ += ',';
            line_ += jsonString(fields_[i]);
            line_ += ':';
            if (number) line_ += std::to_string(*number);
            else if (text) line_ += jsonString(*text);
            else line_ += "null";
        }
    }
    if (format_ == Format::Jsonl) line_ += '}';
    line_ += '\n';
    std::fwrite(line_.data(), 1, line_.size(), out_);
    ++rows_;
}

bool FindingWriter::finish() {
    if (std::fflush(out_) == 0 && !std::ferror(out_)) return true;
    std::fprintf(stderr, "velloran-catalogue: cannot write to standard output: %s\n",
                 std::strerror(errno != 0 ? errno : EIO));
    return false;
}

int compareNoCase(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        auto x = static_cast<unsigned char>(a[i]);
        auto y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

void TroubleMessages::halt(int /*exitCode*/, std::string_view text) {
    messages_.halt(Trouble, text);
    std::exit(Trouble);  // the service's halt never returns
}

}  // namespace velloran::cli
