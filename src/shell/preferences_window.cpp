/*
 * Lets the user edit one setting, the editor command, in a small dialog built in code. The field
 * command_ is bound to the entry: it is filled from the settings when the window initialises and
 * read back when OK is accepted. OK first tries the command with editorCommand() and writes the
 * setting only if that does not refuse it; Cancel closes the window without writing.
 */
#include "shell/preferences_window.h"

#include <string>

#include "platform/editor_command.h"
#include "platform/windows/message_box.h"
#include "platform/windows/procedure.h"

namespace velloran {

namespace {

// These count from 1 in the order of the add() calls in definition(), which pass no number; a
// control added or moved there must be added or moved here too.
enum : ControlNumber {
    CommandPrompt = 1,
    CommandEntry,
    Explanation,
    OkButton,
    CancelButton,
};

constexpr int CommandWidth = 1024;  // characters of the editor command

WindowDef definition() {
    WindowDef def;
    def.kind = WindowKind::Dialog;
    def.title = PreferencesTitle;
    def.width = 272;
    def.height = 86;
    // The reference is to the last element of def.controls and may dangle after the next add(), so
    // each call uses it within its own statement.
    auto add = [&def](ControlKind kind, std::string text, int x, int y, int w = 0,
                      int h = 0) -> ControlDef& {
        def.controls.push_back(control(kind, std::move(text), x, y, w, h));
        return def.controls.back();
    };
    add(ControlKind::Prompt, "Editor command:", 6, 9);
    add(ControlKind::Entry, "", 64, 7, 202, 12).picture = "@s" + std::to_string(CommandWidth);
    add(ControlKind::Text,
        "{file} stands for the template's path and {line} for the line's number; no shell runs "
        "the command. Left empty: $VISUAL, else $EDITOR, in a terminal, or with neither the "
        "desktop's program for the file.",
        6, 25, 260, 34)
        .wrap = true;
    add(ControlKind::Button, "OK", 162, 66, 50, 14).defaultButton = true;
    add(ControlKind::Button, "Cancel", 216, 66, 50, 14);
    return def;
}

class Preferences final : public WindowProcedure {
public:
    Preferences() : WindowProcedure(definition()) { window.bind(CommandEntry, command_); }

private:
    void initialise() override {
        command_ = windows().setting(EditorCommandSetting);
        refresh();
        window.focus(CommandEntry);
    }

    void takeEvent(const Event& e) override {
        if (e.code != event::Accepted) return;
        if (e.control == OkButton) keep();
        else if (e.control == CancelButton) window.post(event::CloseWindow);
    }

    // A command that could never start is refused here, where it can be put right; the dialog
    // stays open.
    void keep() {
        const std::string command(command_.value());
        // A trial only: the refusal and its error text are used, and the words themselves are
        // dropped.
        const CommandWords words = editorCommand(command, "", "", "/", 1);
        if (words.refused()) {
            MessageRequest request;
            request.title = PreferencesTitle;
            request.text = words.error + "\n\nCorrect it, or leave it empty for the default.";
            request.icon = icon::Exclamation;
            messages().message(request);
            window.focus(CommandEntry);
            return;
        }
        windows().setSetting(EditorCommandSetting, command);
        window.post(event::CloseWindow);
    }

    TextField command_{CommandWidth};
};

}  // namespace

void PreferencesWindow() {
    Preferences procedure;
    procedure.run();
}

}  // namespace velloran
