#include "cli/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/text.h"

namespace velloran::cli {

namespace {

void writeErr(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
}

int terminalWidth() {
    struct winsize ws {};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 20) return ws.ws_col;
    return 80;
}

// A file name as a terminal line can show it: control characters become '?'.
std::string printable(std::string_view name) {
    std::string out(name);
    for (auto& c : out) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    return out;
}

}  // namespace

int StderrMessages::message(const MessageRequest& request) {
    writeErr(request.title + ": " + request.text + "\n");
    const bool question = (request.buttons & button::Yes) && (request.buttons & button::No);
    if (!question) return request.defaultButton;
    if (rebuildKeys_) {
        writeErr("Answered Yes (--rebuild-keys).\n");
        return button::Yes;
    }
    writeErr("Answered No (run again with --rebuild-keys to answer Yes).\n");
    return button::No;
}

void StderrMessages::halt(int exitCode, std::string_view text) {
    writeErr(std::string(text) + "\n");
    std::exit(exitCode);
}

TerminalProgress::TerminalProgress() : terminal_(isatty(STDERR_FILENO) == 1) {}

void TerminalProgress::showProcessing(bool /*shown*/) {}

void TerminalProgress::setProcessingText(std::string_view text) {
    name_ = printable(text);
    draw();
}

void TerminalProgress::showProgress(bool shown) {
    if (!terminal_) return;
    if (!shown && shown_) writeErr("\r\x1b[K");
    shown_ = shown;
    draw();
}

void TerminalProgress::setProgress(int value) {
    progress_ = value;
    draw();
}

void TerminalProgress::draw() {
    if (!terminal_ || !shown_) return;
    constexpr int BarWidth = 30;
    const int filled = progress_ * BarWidth / 100;
    std::string line = "\r[" + std::string(static_cast<std::size_t>(filled), '#') +
                       std::string(static_cast<std::size_t>(BarWidth - filled), ' ') + "] ";
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%% ", progress_);
    line += percent;
    line += "Processing: ";
    const auto room = terminalWidth() - static_cast<int>(characterCount(line)) - 1;
    if (room > 0) line += cutToCharacters(name_, room);
    writeErr(line + "\x1b[K");
    std::fflush(stderr);
}

}  // namespace velloran::cli
