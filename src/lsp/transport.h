// The transport of the language server: messages framed as the base protocol frames them
// ("Content-Length: N", a blank line, N bytes of content). The Transport interface lets the
// mechanism be replaced; StdioTransport over standard input and output is the one the server uses.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace velloran::lsp {

// The largest content a frame may announce.
inline constexpr std::size_t MaxContentLength = std::size_t{64} * 1024 * 1024;

// Cuts a byte stream into the contents of its frames. Pure: fed bytes, gives contents.
class FrameReader {
public:
    enum class Status {
        Frame,     // `content` holds the next frame's content
        NeedMore,  // no whole frame is buffered
        Bad,       // the stream cannot be read on: `reason` says why
    };

    void feed(std::string_view bytes);
    Status next(std::string& content, std::string& reason);
    // Whether bytes of an unfinished frame are buffered (the input must not end here).
    bool midFrame() const { return start_ < buffer_.size(); }

private:
    std::string buffer_;
    std::size_t start_ = 0;  // where the next frame begins in buffer_
};

enum class ReadStatus {
    Messages,  // one or more contents were read
    End,       // the input ended between frames
    Bad,       // a frame cannot be read, or the input ended inside one
};

class Transport {
public:
    virtual ~Transport() = default;
    // Waits for at least one message, then gives every whole message that has arrived so far.
    virtual ReadStatus read(std::vector<std::string>& contents, std::string& reason) = 0;
    // Sends one message; safe from any thread. False when the peer cannot be written to.
    virtual bool write(std::string_view content) = 0;
};

class StdioTransport final : public Transport {
public:
    ReadStatus read(std::vector<std::string>& contents, std::string& reason) override;
    bool write(std::string_view content) override;

private:
    FrameReader frames_;
    std::mutex writing_;
};

}  // namespace velloran::lsp
