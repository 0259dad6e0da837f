#include "cli/terminal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "catalogue/tables.h"
#include "cli/places.h"
#include "platform/error.h"
#include "platform/storage/keyed_file.h"
#include "platform/terminal.h"
#include "platform/text/text.h"

namespace velloran::cli {

namespace {

// The shortest time between two redraws of the progress bar.
constexpr auto RedrawInterval = std::chrono::milliseconds(200);

// How the desktop program's warnings that end it close their text.
constexpr std::string_view PressOkToEnd = "  Press OK to end this application.";

void writeErr(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); }

int terminalWidth() {
    const int columns = errorTerminalColumns();
    return columns > 20 ? columns : 80;
}

// The full path of the data file a message's text names, followed by ": "; empty when it
// names none.
std::string dataFileNamed(std::string_view text) {
    std::string_view found;
    std::size_t at = std::string_view::npos;
    for (const KeyedFile* file : {&TEMPLATE(), &PROMPTS()}) {
        const std::string name = file->name();
        const auto position = text.find(name);
        // npos is the largest value, so a name that is not found fails this test, and when both
        // are found the earlier one wins.
        if (position < at) {
            at = position;
            found = text.substr(position, name.size());
        }
    }
    return found.empty() ? std::string() : absolutePath(found) + ": ";
}

const char* reasonText(SkipReason reason) {
    switch (reason) {
    case SkipReason::PathTooLong: return "its path is longer than 255 characters";
    case SkipReason::CannotOpen: return "it cannot be opened for reading";
    case SkipReason::Empty: return "it is empty";
    case SkipReason::PathRepeated:
        return "its path differs only in letter case from one already recorded";
    case SkipReason::NameEndsInBlank:
        return "its name ends in a blank, which a path in the catalogue cannot keep";
    }
    return "";
}

}  // namespace

std::string printable(std::string_view text) {
    std::string out(text);
    for (auto& c : out) {
        // Bytes from 0x80 up are kept, so UTF-8 text survives; the cast stops them comparing as
        // negative where char is signed.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    return out;
}

std::int32_t StderrWarnings::show(const Warning& warning) {
    mayPass_ = mayPassByItself(lastError(), driverErrorCode());
    const std::string program = std::string(ProgramName) + ": ";
    const std::string file = dataFileNamed(warning.text);
    // The desktop program's warnings end with what its button does; here the program simply
    // ends, and says what to do where there is something to do.
    std::string_view text = warning.text;
    if (text.ends_with(PressOkToEnd)) text.remove_suffix(PressOkToEnd.size());
    writeErr(program + file + warning.title + ": " + std::string(text) + "\n");
    const std::string path = file.empty() ? std::string() : file.substr(0, file.size() - 2);
    if (warning.title == "Invalid File" && !file.empty()) {
        writeErr(program + "move " + path +
                 " aside and run 'velloran-catalogue import TEMPLATE-DIR' to make the catalogue "
                 "anew\n");
    }
    if (lastError() == error::FileLocked && !file.empty()) {
        writeErr(program + "another program held " + path +
                 " through the ten-second wait; run again once it has let go (a Velloran browse "
                 "window keeps imports out until it is closed)\n");
    }
    if (warning.choices != WarningChoices::YesOrNo) return warning.defaultAnswer;
    if (rebuildKeys_) {
        writeErr(program + "Answered Yes (--rebuild-keys).\n");
        return answer::Yes;
    }
    writeErr(program + "Answered No (run again with --rebuild-keys to answer Yes).\n");
    return answer::No;
}

// The halt text is the desktop program's last word after its message box; here the warning's
// line has said it all.
void StderrWarnings::halt(int exitCode, std::string_view /*text*/) {
    if (mayPassStatus_ && mayPass_) std::exit(*mayPassStatus_);
    std::exit(haltStatus_.value_or(exitCode));
}

StderrWarnings& warningsOnStderr() {
    static StderrWarnings desk;
    return desk;
}

std::int32_t ServerWarnings::show(const Warning& warning) {
    const std::int32_t given = lines_.show(warning);
    return warning.choices == WarningChoices::YesOrNo ? given : 0;
}

void ServerWarnings::halt(int exitCode, std::string_view text) { lines_.halt(exitCode, text); }

// The bar is drawn with a terminal's escape codes: only on a terminal that names its kind, and
// not on one that says it is dumb.
TerminalProgress::TerminalProgress(bool quiet) : quiet_(quiet) {
    const char* term = std::getenv("TERM");
    terminal_ = !quiet && errorsOnTerminal() && term != nullptr && *term != '\0' &&
                std::strcmp(term, "dumb") != 0;
}

void TerminalProgress::showProcessing(bool /*shown*/) {}

void TerminalProgress::setProcessingText(std::string_view text) {
    name_ = printable(text);
    draw(false);
}

void TerminalProgress::showProgress(bool shown) {
    if (!terminal_) return;
    if (!shown) clear();
    const bool appearing = shown && !shown_;
    shown_ = shown;
    if (appearing) draw(true);
}

void TerminalProgress::setProgress(int value) {
    // The run sets 0 once more as it ends, just before the bar is hidden: the bar stays at the
    // value it reached until it is cleared.
    if (shown_ && value < progress_) return;
    // The first 100 is drawn at once, as the redraw interval could otherwise drop it and leave the
    // bar short of full.
    const bool completed = value == 100 && progress_ != 100;
    progress_ = value;
    draw(completed);
}

void TerminalProgress::fileSkipped(std::string_view path, SkipReason reason) {
    if (quiet_) return;
    // Noted before clear resets drawn_, so the bar returns below the message only if it was there.
    const bool redraw = drawn_;
    clear();
    writeErr(std::string(ProgramName) + ": " + printable(path) + ": skipped, " +
             reasonText(reason) + "\n");
    if (redraw) draw(true);
}

void TerminalProgress::clear() {
    if (!drawn_) return;
    writeErr("\r\x1b[K");
    std::fflush(stderr);
    drawn_ = false;
}

void TerminalProgress::draw(bool now) {
    if (!terminal_ || !shown_) return;
    const auto time = Clock::now();
    // The interval counts only while the bar is on the screen: 120 ms after the last draw a call
    // is dropped, but not after a clear.
    if (!now && drawn_ && time - lastDraw_ < RedrawInterval) return;
    lastDraw_ = time;
    drawn_ = true;
    constexpr int BarWidth = 30;
    // The value must lie in 0 to 100, or one part of the bar would get a negative length. The
    // division rounds down: 50 gives 15 marks, 99 gives 29, and 100 fills all 30.
    const int filled = progress_ * BarWidth / 100;
    std::string line = "\r[" + std::string(static_cast<std::size_t>(filled), '#') +
                       std::string(static_cast<std::size_t>(BarWidth - filled), ' ') + "] ";
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%% ", progress_);
    line += percent;
    line += "Processing: ";
    // The line so far has 51 characters, '\r' included, so 80 columns leave 80 - 51 - 1 = 28 for
    // the name. Text that wrapped could not be overwritten by going back with '\r'.
    const auto room = terminalWidth() - static_cast<int>(characterCount(line)) - 1;
    if (room > 0) line += cutToCharacters(name_, room);
    // Erasing to the end of the line removes the rest of a longer name drawn before.
    writeErr(line + "\x1b[K");
    std::fflush(stderr);
}

}  // namespace velloran::cli
