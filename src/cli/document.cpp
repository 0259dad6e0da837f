/*
 * Sends the pending document text to the stream and builds the link anchors and counts that
 * writers share.
 */
#include "cli/document.h"

#include <cerrno>

namespace velloran::cli {

void DocumentWriter::flush() {
    if (std::fwrite(text_.data(), 1, text_.size(), out_) != text_.size() && writeError_ == 0) {
        // A later failure leaves the first code in place; EIO stands in when errno is 0, so a
        // failure is never recorded as 0.
        writeError_ = errno != 0 ? errno : EIO;
    }
    text_.clear();
}

std::string counted(std::int64_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

std::string templateAnchor(std::int32_t templateId) { return "t-" + std::to_string(templateId); }

std::string promptAnchor(std::int32_t templateId, std::string_view symbol) {
    static constexpr char Hex[] = "0123456789abcdef";
    std::string out = "p-" + std::to_string(templateId) + "-";
    for (char ch : symbol) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '_') {
            out += ch;
        } else {
            // Symbol "A:B" of template 7 gives "p-7-A.3aB".
            out += '.';
            out += Hex[c >> 4];
            out += Hex[c & 15];
        }
    }
    return out;
}

}  // namespace velloran::cli
