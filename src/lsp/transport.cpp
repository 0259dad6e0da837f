#include "lsp/transport.h"

#include <charconv>

#include "platform/standard_streams.h"

namespace velloran::lsp {

namespace {

// A header part longer than this is no header a client sends.
constexpr std::size_t MaxHeaderLength = 8192;

bool sameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

void FrameReader::feed(std::string_view bytes) {
    if (start_ > 0 && start_ >= buffer_.size() / 2) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    buffer_.append(bytes);
}

FrameReader::Status FrameReader::next(std::string& content, std::string& reason) {
    const std::string_view rest = std::string_view(buffer_).substr(start_);
    const auto headerEnd = rest.find("\r\n\r\n");
    if (headerEnd == std::string_view::npos) {
        if (rest.size() > MaxHeaderLength) {
            reason = "a message header longer than " + std::to_string(MaxHeaderLength) + " bytes";
            return Status::Bad;
        }
        return Status::NeedMore;
    }
    if (headerEnd > MaxHeaderLength) {
        reason = "a message header longer than " + std::to_string(MaxHeaderLength) + " bytes";
        return Status::Bad;
    }
    std::string_view header = rest.substr(0, headerEnd);
    bool haveLength = false;
    std::size_t length = 0;
    while (!header.empty()) {
        const auto eol = header.find("\r\n");
        const std::string_view field = header.substr(0, eol);
        header = eol == std::string_view::npos ? std::string_view() : header.substr(eol + 2);
        const auto colon = field.find(':');
        if (colon == std::string_view::npos) {
            reason = "a message header line without ':'";
            return Status::Bad;
        }
        if (!sameNoCase(trimmed(field.substr(0, colon)), "Content-Length")) continue;
        const std::string_view value = trimmed(field.substr(colon + 1));
        unsigned long long n = 0;
        const auto* end = value.data() + value.size();
        const auto parsed = std::from_chars(value.data(), end, n);
        if (value.empty() || parsed.ec != std::errc() || parsed.ptr != end) {
            reason = "a bad Content-Length '" + std::string(value.substr(0, 40)) + "'";
            return Status::Bad;
        }
        if (n > MaxContentLength) {
            reason = "a message of " + std::to_string(n) + " bytes, over the 64 MiB allowed";
            return Status::Bad;
        }
        haveLength = true;
        length = static_cast<std::size_t>(n);
    }
    if (!haveLength) {
        reason = "a message header without Content-Length";
        return Status::Bad;
    }
    const std::size_t contentStart = headerEnd + 4;
    if (rest.size() - contentStart < length) return Status::NeedMore;
    content.assign(rest.substr(contentStart, length));
    start_ += contentStart + length;
    return Status::Frame;
}

ReadStatus StdioTransport::read(std::vector<std::string>& contents, std::string& reason) {
    contents.clear();
    std::string content;
    for (;;) {
        for (;;) {
            const auto status = frames_.next(content, reason);
            if (status == FrameReader::Status::Bad) return ReadStatus::Bad;
            if (status == FrameReader::Status::NeedMore) break;
            contents.push_back(std::move(content));
        }
        if (!contents.empty()) return ReadStatus::Messages;
        char chunk[65536];
        const auto n = readStandardInput(chunk, sizeof chunk);
        if (n < 0) {
            reason = "standard input cannot be read";
            return ReadStatus::Bad;
        }
        if (n == 0) {
            if (!frames_.midFrame()) return ReadStatus::End;
            reason = "the input ended inside a message";
            return ReadStatus::Bad;
        }
        frames_.feed(std::string_view(chunk, static_cast<std::size_t>(n)));
    }
}

bool StdioTransport::write(std::string_view content) {
    std::string frame = "Content-Length: " + std::to_string(content.size()) + "\r\n\r\n";
    frame.append(content);
    const std::lock_guard lock(writing_);
    return writeStandardOutput(frame);
}

}  // namespace velloran::lsp
