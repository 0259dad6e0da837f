// The command-line companion's terminal side: warnings and halts on stderr, and a progress bar
// with the file being read while an import runs on a terminal.
#pragma once

#include <string>
#include <string_view>

#include "import/scan_run.h"
#include "platform/message_box.h"

namespace velloran::cli {

// Writes each message box's title and text on stderr. A question is answered with `answer`
// (its default button when that is not one of its buttons).
class StderrMessages final : public MessageService {
public:
    explicit StderrMessages(bool rebuildKeys) : rebuildKeys_(rebuildKeys) {}
    int message(const MessageRequest& request) override;
    [[noreturn]] void halt(int exitCode, std::string_view text) override;

private:
    bool rebuildKeys_;
};

// A one-line progress bar on stderr, drawn only when stderr is a terminal.
class TerminalProgress final : public ScanDisplay {
public:
    TerminalProgress();
    void showProcessing(bool shown) override;
    void setProcessingText(std::string_view text) override;
    void showProgress(bool shown) override;
    void setProgress(int value) override;

private:
    void draw();
    bool terminal_;
    bool shown_ = false;
    int progress_ = 0;
    std::string name_;
};

}  // namespace velloran::cli
