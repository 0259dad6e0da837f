// The command-line companion's terminal side: warnings and halts on stderr, the files an
// import skips, and a progress bar with the file being read while an import runs on a terminal.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "import/scan_run.h"
#include "platform/windows/message_box.h"

namespace velloran::cli {

// The name every message of the program begins with.
inline constexpr const char* ProgramName = "velloran-catalogue";

// Writes each message box's title and text on stderr, after the program's name and the full
// path of the data file the text names, without the desktop program's "Press OK to end this
// application."; then what to do, where there is something to do. A question is answered Yes
// with --rebuild-keys, No otherwise. A halt ends the program with its status and no more words.
class StderrMessages final : public MessageService {
public:
    explicit StderrMessages(bool rebuildKeys) : rebuildKeys_(rebuildKeys) {}
    int message(const MessageRequest& request) override;
    [[noreturn]] void halt(int exitCode, std::string_view text) override;

private:
    bool rebuildKeys_;
};

// The language server's messages: on stderr as StderrMessages gives them, but a data file that
// cannot be opened (a warning the caller may go on from) ends only the import that met it,
// never the server.
class ServerMessages final : public MessageService {
public:
    explicit ServerMessages(bool rebuildKeys) : lines_(rebuildKeys) {}
    int message(const MessageRequest& request) override;
    [[noreturn]] void halt(int exitCode, std::string_view text) override;

private:
    StderrMessages lines_;
};

// A one-line progress bar on stderr, drawn only when stderr is a terminal that can move back
// to the start of a line (not TERM=dumb) and the import is not quiet; redrawn a few times a
// second at most. Each skipped file is named on stderr with its reason unless quiet.
class TerminalProgress final : public ScanDisplay {
public:
    explicit TerminalProgress(bool quiet);
    void showProcessing(bool shown) override;
    void setProcessingText(std::string_view text) override;
    void showProgress(bool shown) override;
    void setProgress(int value) override;
    void fileSkipped(std::string_view path, SkipReason reason) override;

private:
    using Clock = std::chrono::steady_clock;
    // Draws the bar when it is due, or at once when `now` is set.
    void draw(bool now);
    void clear();
    bool quiet_;
    bool terminal_;
    bool shown_ = false;
    bool drawn_ = false;  // the bar is on the screen
    int progress_ = 0;
    std::string name_;
    Clock::time_point lastDraw_{};
};

// A text as a terminal line can show it: control characters become '?'.
std::string printable(std::string_view text);

}  // namespace velloran::cli
