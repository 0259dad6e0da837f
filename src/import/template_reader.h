// Reads the template files of a scan ahead of the parser, on a thread of its own, and hands
// over per file only the lines the parser looks at: the first line and the prompt lines.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/text/text_file.h"

namespace velloran {

// A line the parser is to see: its 1-based number and its record text (UTF-8).
struct TemplateLine {
    std::int32_t number;
    std::string text;
};

// Files are read in the order given, one at a time, through `file` (which the reader uses only
// on its thread until it is done). At most a few megabytes of lines wait to be taken; the
// reader waits when they are not taken.
class TemplateReader {
public:
    // `paths` are the paths to open; an empty path stands for a file to pass over unread.
    TemplateReader(TextFile& file, std::vector<std::string> paths, std::uint8_t mode);
    TemplateReader(const TemplateReader&) = delete;
    TemplateReader& operator=(const TemplateReader&) = delete;
    ~TemplateReader();

    // Takes the next lines read, waiting for them: the files' lines come in order, each file's
    // in one or more parts. `last` is set with a file's last part, `opened` tells whether the
    // file could be opened. Call it again after the last part of the last file and it waits.
    // Destroying the reader stops it wherever it is.
    void take(std::vector<TemplateLine>& lines, bool& opened, bool& last);

private:
    struct Chunk {
        bool opened;
        bool last;  // the file's last chunk
        std::vector<TemplateLine> lines;
        std::size_t bytes;
    };
    void run();
    // Hands a chunk over, waiting for room; false once the reader is told to stop.
    bool hand(Chunk chunk);

    TextFile& file_;
    std::vector<std::string> paths_;
    std::uint8_t mode_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Chunk> chunks_;  // read and not yet taken
    std::size_t waitingBytes_ = 0;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace velloran
