/*
 * A thread started by the constructor reads the files in path order and gathers their wanted lines
 * into chunks, which hand() queues and take() removes on the caller's side. The queue, its byte
 * count and the stop mark are shared under one mutex. One condition variable serves both
 * directions: a queued chunk wakes the taker, and a taken chunk or the stop mark wakes the reader.
 */
#include "import/template_reader.h"

#include "import/prompt_parser.h"
#include "platform/error.h"

namespace velloran {

namespace {
constexpr std::size_t ChunkBytes = 64 * 1024;      // lines handed over together
constexpr std::size_t MostWaitingBytes = 4 << 20;  // read ahead at the most
}  // namespace

// The thread starts during member initialisation. It may use the other members at once because
// thread_ is declared last, so keep it last.
TemplateReader::TemplateReader(TextFile& file, std::vector<std::string> paths, std::uint8_t mode)
    : file_(file), paths_(std::move(paths)), mode_(mode), thread_([this] { run(); }) {}

TemplateReader::~TemplateReader() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

bool TemplateReader::hand(Chunk chunk) {
    std::unique_lock lock(mutex_);
    // The limit is tested before the chunk is added, so the waiting total can pass it by one
    // chunk.
    changed_.wait(lock, [&] { return stop_ || waitingBytes_ < MostWaitingBytes; });
    if (stop_) return false;
    waitingBytes_ += chunk.bytes;
    chunks_.push_back(std::move(chunk));
    lock.unlock();
    changed_.notify_all();
    return true;
}

void TemplateReader::run() {
    for (std::size_t i = 0; i < paths_.size(); ++i) {
        {
            std::lock_guard lock(mutex_);
            if (stop_) return;
        }
        // An empty path skips the opening but still yields a last chunk with opened false, so
        // every file read to its end gives take() its closing part.
        Chunk chunk{false, false, {}, 0};
        if (!paths_[i].empty()) {
            file_.setName(paths_[i]);
            file_.open(mode_);
            chunk.opened = lastError() == error::NoError;
        }
        if (chunk.opened) {
            file_.setToStart();
            std::int32_t lineCount = 0;
            while (file_.next()) {
                ++lineCount;
                // Only the first line and lines that may hold a prompt can make a record.
                if (lineCount != 1 && !mayHoldPrompt(file_.rawLine())) continue;
                const auto text = file_.line();
                chunk.bytes += text.size() + sizeof(TemplateLine);
                chunk.lines.push_back({lineCount, std::string(text)});
                if (chunk.bytes >= ChunkBytes) {
                    // A run that gives up stops the reading at once.
                    if (!hand(std::move(chunk))) {
                        file_.close();
                        return;
                    }
                    chunk = Chunk{true, false, {}, 0};
                }
            }
        }
        file_.close();
        chunk.last = true;
        // The result can be ignored: after a stop, the test at the head of the loop ends the
        // thread.
        hand(std::move(chunk));
    }
}

void TemplateReader::take(std::vector<TemplateLine>& lines, bool& opened, bool& last) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !chunks_.empty(); });
    Chunk chunk = std::move(chunks_.front());
    chunks_.pop_front();
    waitingBytes_ -= chunk.bytes;
    lock.unlock();
    changed_.notify_all();
    lines = std::move(chunk.lines);
    opened = chunk.opened;
    last = chunk.last;
}

}  // namespace velloran
