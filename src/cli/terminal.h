// The command-line companion's terminal side: warnings and halts on stderr, the files an
// import skips, and a progress bar with the file being read while an import runs on a terminal.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "catalogue/warning_desk.h"
#include "import/scan_run.h"

namespace velloran::cli {

// The name every message of the program begins with.
inline constexpr const char* ProgramName = "velloran-catalogue";

// The command line's warning desk: writes each warning's title and text on stderr, after the
// program's name and the full path of the data file the text names, without the desktop
// program's "Press OK to end this application."; then what to do, where there is something to
// do. A question is answered Yes with --rebuild-keys, No otherwise. A halt ends the program with
// its status and no more words.
class StderrWarnings final : public WarningDesk {
public:
    std::int32_t show(const Warning& warning) override;
    [[noreturn]] void halt(int exitCode, std::string_view text) override;

    // Answers Yes to the questions (--rebuild-keys).
    void answerYes(bool yes) { rebuildKeys_ = yes; }
    // The status every halt ends the program with, in place of the one the halt gives: for
    // the commands whose status 1 means what was found.
    void haltWith(int status) { haltStatus_ = status; }
    // A halt after a warning whose error may pass by itself ends with `status`: an import run
    // again by a watch tells it so.
    void haltWhenItMayPass(int status) { mayPassStatus_ = status; }

private:
    bool rebuildKeys_ = false;
    std::optional<int> haltStatus_;
    std::optional<int> mayPassStatus_;
    bool mayPass_ = false;  // the error of the last warning shown may pass by itself
};

// The command line's one warning desk.
StderrWarnings& warningsOnStderr();

// The language server's desk: writes on stderr as the command line's does, but a data file that
// cannot be opened (a warning the caller may go on from) ends only the import that met it,
// never the server.
class ServerWarnings final : public WarningDesk {
public:
    explicit ServerWarnings(StderrWarnings& lines) : lines_(lines) {}
    std::int32_t show(const Warning& warning) override;
    [[noreturn]] void halt(int exitCode, std::string_view text) override;

private:
    StderrWarnings& lines_;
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
