/*
 * Asks for a text and passes it to the caller's search, again and again until a search succeeds or
 * the user closes the dialog. Enter and the Find Next button both lead to findNext, which reads
 * the text through the field bound to the entry. It then either posts CloseWindow or has
 * readyForTyping prepare the entry for another text.
 */
#include "browse/find_dialog.h"

#include "platform/text/text.h"
#include "platform/windows/procedure.h"

namespace velloran {

namespace {

enum : ControlNumber { TextPrompt = 1, TextEntry, FindNextButton, CancelButton };

// The window's keys, by their places in its list: Enter presses Find Next.
enum : int { ReturnKey = 1, EnterKey };

WindowDef definition() {
    WindowDef def;
    def.kind = WindowKind::Dialog;
    def.title = "Find";
    def.width = 236;
    def.height = 42;
    def.fontName = "MS Sans Serif";
    def.fontSize = 8;
    def.controls.push_back(control(ControlKind::Prompt, "Find what:", 6, 9));
    ControlDef entry = control(ControlKind::Entry, "", 46, 7, 128, 12);
    entry.picture = "@s255";
    def.controls.push_back(std::move(entry));
    def.controls.push_back(control(ControlKind::Button, "Find Next", 180, 6, 50, 14));
    def.controls.push_back(control(ControlKind::Button, "Cancel", 180, 23, 50, 14));
    def.keys = {"Return", "Enter"};
    return def;
}

class Find final : public WindowProcedure {
public:
    Find(std::string_view lastText, const std::function<bool(std::string_view)>& findNext)
        : WindowProcedure(definition()), findNext_(findNext) {
        // The text is set before the window opens, so the OpenWindow event finds it in place to
        // select.
        text_ = lastText;
        window.bind(TextEntry, text_);
    }

private:
    void takeEvent(const Event& e) override {
        switch (e.code) {
        case event::OpenWindow: readyForTyping(); break;
        case event::Key:
            if (e.keyCode == ReturnKey || e.keyCode == EnterKey) findNext();
            break;
        case event::Accepted:
            if (e.control == FindNextButton) findNext();
            else if (e.control == CancelButton) window.post(event::CloseWindow);
            break;
        default: break;
        }
    }

    void findNext() {
        // A blank text never reaches the callback.
        if (text_.blank()) {
            windows().beep();
            readyForTyping();
            return;
        }
        if (findNext_(text_.value())) window.post(event::CloseWindow);
        else readyForTyping();
    }

    void readyForTyping() {
        window.focus(TextEntry);
        // Selecting the whole text lets the next keystroke replace it.
        window.setProperty(TextEntry, property::SelectText, 1);
    }

    // Only a reference is kept, so the caller's function must outlive this object; FindDialog
    // ensures it by running the dialog before it returns.
    const std::function<bool(std::string_view)>& findNext_;
    // The length matches the entry's picture, @s255.
    TextField text_{255};
};

}  // namespace

void FindDialog(std::string_view lastText, const std::function<bool(std::string_view)>& findNext) {
    Find procedure(lastText, findNext);
    procedure.run();
}

}  // namespace velloran
