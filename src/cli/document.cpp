#include "cli/document.h"

#include <cerrno>

namespace velloran::cli {

void DocumentWriter::flush() {
    if (std::fwrite(text_.data(), 1, text_.size(), out_) != text_.size() && writeError_ == 0) {
        writeError_ = errno != 0 ? errno : EIO;
    }
    text_.clear();
}

std::string counted(std::int64_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

std::string templateAnchor(std::int32_t templateId) {
    return "t-" + std::to_string(templateId);
}

std::string promptAnchor(std::int32_t templateId, std::string_view symbol) {
    static constexpr char Hex[] = "0123456789abcdef";
    std::string out = "p-" + std::to_string(templateId) + "-";
    for (char ch : symbol) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '_') {
            out += ch;
        } else {
            out += '.';
            out += Hex[c >> 4];
            out += Hex[c & 15];
        }
    }
    return out;
}

std::size_t utf8SequenceAt(std::string_view text, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    auto cont = [&](std::size_t k) {
        return i + k < text.size() && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    };
    if (b0 < 0x80) return 1;
    if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        if (!cont(1) || !cont(2)) return 0;
        const auto b1 = static_cast<unsigned char>(text[i + 1]);
        // No overlong forms, no surrogates.
        if ((b0 == 0xE0 && b1 < 0xA0) || (b0 == 0xED && b1 >= 0xA0)) return 0;
        return 3;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3)) return 0;
        const auto b1 = static_cast<unsigned char>(text[i + 1]);
        // No overlong forms, nothing beyond U+10FFFF.
        if ((b0 == 0xF0 && b1 < 0x90) || (b0 == 0xF4 && b1 >= 0x90)) return 0;
        return 4;
    }
    return 0;
}

}  // namespace velloran::cli
