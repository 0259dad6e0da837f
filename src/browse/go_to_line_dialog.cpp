/*
 * Runs a small dialog that asks for a line number and returns it. GoToLineDialog builds the
 * procedure, runs it, then reads chosen(). The entry's text lives in number_, which accept hands
 * to lineNumberIn to decide whether it names a line. chosen_ stays 0 until a number passes, so
 * cancelling gives 0.
 */
#include "browse/go_to_line_dialog.h"

#include <string>

#include "platform/text/text.h"
#include "platform/windows/message_box.h"
#include "platform/windows/procedure.h"

namespace velloran {

namespace {

// The numbers follow the order in which definition adds the controls, so change the two together.
enum : ControlNumber { NumberPrompt = 1, NumberEntry, OkButton, CancelButton };

// The window's keys, by their places in its list: Enter presses OK.
enum : int { ReturnKey = 1, EnterKey };

WindowDef definition(std::int32_t lines) {
    WindowDef def;
    def.kind = WindowKind::Dialog;
    def.title = "Go to Line";
    def.width = 180;
    def.height = 56;
    def.fontName = "MS Sans Serif";
    def.fontSize = 8;
    def.controls.push_back(
        control(ControlKind::Prompt, "Line number (1 - " + std::to_string(lines) + "):", 6, 6));
    ControlDef entry = control(ControlKind::Entry, "", 6, 17, 168, 12);
    entry.picture = "@s16";
    def.controls.push_back(std::move(entry));
    def.controls.push_back(control(ControlKind::Button, "OK", 70, 36, 50, 14));
    def.controls.push_back(control(ControlKind::Button, "Cancel", 124, 36, 50, 14));
    // Their order matches ReturnKey and EnterKey.
    def.keys = {"Return", "Enter"};
    return def;
}

class GoToLine final : public WindowProcedure {
public:
    GoToLine(std::int32_t lines, std::int32_t current)
        : WindowProcedure(definition(lines)), lines_(lines) {
        number_ = std::to_string(current);
        window.bind(NumberEntry, number_);
    }

    std::int32_t chosen() const { return chosen_; }

private:
    void takeEvent(const Event& e) override {
        switch (e.code) {
        case event::OpenWindow: readyForTyping(); break;
        case event::Key:
            if (e.keyCode == ReturnKey || e.keyCode == EnterKey) accept();
            break;
        case event::Accepted:
            if (e.control == OkButton) accept();
            else if (e.control == CancelButton) window.post(event::CloseWindow);
            break;
        default: break;
        }
    }

    void accept() {
        if (const auto line = lineNumberIn(number_.value(), lines_)) {
            // Stored before the close is posted, since the caller reads it once run returns.
            chosen_ = *line;
            window.post(event::CloseWindow);
            return;
        }
        MessageRequest request;
        request.title = "Invalid Line Number";
        request.text = "Enter a line number from 1 to " + std::to_string(lines_) + ".";
        request.icon = icon::Information;
        messages().message(request);
        readyForTyping();
    }

    void readyForTyping() {
        window.focus(NumberEntry);
        window.setProperty(NumberEntry, property::SelectText, 1);
    }

    std::int32_t lines_;
    // Sixteen characters, the same width as the entry's @s16 picture.
    TextField number_{16};
    std::int32_t chosen_ = 0;
};

}  // namespace

std::optional<std::int32_t> lineNumberIn(std::string_view text, std::int32_t lines) {
    const std::size_t first = text.find_first_not_of(' ');
    // Blank text ends here; substr would throw on npos.
    if (first == std::string_view::npos) return std::nullopt;
    text = trimTrailing(text.substr(first));
    std::int64_t number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + (c - '0');
        // Checked at each digit, so number is at most `lines` before the next multiplication and a
        // long run of digits cannot overflow. With 120 lines, "1205" goes 1, 12, 120, 1205 and is
        // refused.
        if (number > lines) return std::nullopt;
    }
    // Catches "0" and "000"; leading zeros are otherwise harmless, "007" giving 7.
    if (number < 1) return std::nullopt;
    return static_cast<std::int32_t>(number);
}

std::int32_t GoToLineDialog(std::int32_t lines, std::int32_t current) {
    GoToLine procedure(lines, current);
    procedure.run();
    return procedure.chosen();
}

}  // namespace velloran
