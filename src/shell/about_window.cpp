/*
 * Shows a fixed dialog and answers its link and its Close button. definition() builds the controls
 * as a table, and the procedure recognises them by the numbers in the enum, which follow from the
 * order of the add() calls. The link is made of two controls, an invisible area that receives the
 * pointer's events and a text that changes colour in answer to them.
 */
#include "shell/about_window.h"

#include "platform/windows/procedure.h"

namespace velloran {

namespace {

// These must stay in step with the add() calls in definition(): the ninth call makes the Region,
// so LinkArea is 9, and the eleventh makes the link's text, so LinkText is 11. A control added in
// between shifts all later numbers.
enum : ControlNumber {
    PictureFrame = 1,
    Picture,
    AuthorsLabel,
    FirstAuthor,
    SecondAuthor,
    MailLabel,
    Mail,
    LinkLabel,
    LinkArea,
    Description,
    LinkText,
    CloseButton,
    Panel,
    Name,
};

constexpr const char* WebAddress = "velloran.example.org";
constexpr std::int64_t Blue = 0xFF0000;  // colours as 0xBBGGRR
constexpr std::int64_t Red = 0x0000FF;

WindowDef definition() {
    WindowDef def;
    def.kind = WindowKind::Dialog;
    def.title = "About Velloran";
    def.width = 234;
    def.height = 124;
    auto add = [&def](ControlKind kind, std::string text, int x, int y, int w = 0,
                      int h = 0) -> ControlDef& {
        def.controls.push_back(control(kind, std::move(text), x, y, w, h));
        // The reference lasts until the next add(), which may move the vector's elements, so a
        // control's extra fields are set before another one is added.
        return def.controls.back();
    };
    add(ControlKind::Frame, "", 6, 9, 74, 86);
    add(ControlKind::Picture, ":/about/about.png", 9, 12);
    add(ControlKind::Text, "Authors:", 97, 25);
    add(ControlKind::Text, "The Velloran project (World)", 127, 26);
    add(ControlKind::Text, "Contributors (World)", 127, 34);
    add(ControlKind::Text, "E-mail:", 99, 43);
    add(ControlKind::Text, "velloran@example.org", 127, 43);
    add(ControlKind::Text, "Web link:", 91, 54);
    // Has the same place and size as the link's text below, 76 by 10 at 127, 54; move or resize
    // the two together.
    add(ControlKind::Region, "", 127, 54, 76, 10).cursor = "hand";
    add(ControlKind::Prompt,
        "Reads and documents prompt points.  Locators provide fast searching and template source "
        "can be viewed.",
        90, 66, 128, 25)
        .wrap = true;
    ControlDef& link = add(ControlKind::Text, WebAddress, 127, 54, 76, 10);
    link.underline = true;
    link.hasColour = true;
    // The same colour as Blue, written here as red, green, blue. PointerOut sets Blue again, so
    // the two must agree for the link to return to its first look.
    link.colour = {0, 0, 255};
    add(ControlKind::Button, "&Close", 95, 100, 45, 19);
    // Covers x 85 to 224 and y 9 to 95, where the texts lie. Being a Box it stands behind them,
    // although it is added after most of them.
    ControlDef& panel = add(ControlKind::Box, "", 85, 9, 139, 86);
    panel.filled = true;
    panel.colour = {192, 192, 192};
    ControlDef& name = add(ControlKind::Text, "Velloran", 92, 11);
    name.fontName = "Arial";
    name.fontSize = 14;
    name.bold = true;
    return def;
}

class About final : public WindowProcedure {
public:
    About() : WindowProcedure(definition()) {}

private:
    void takeEvent(const Event& e) override {
        if (e.control == LinkArea) {
            switch (e.code) {
            case event::Clicked:
                windows().openAddress(window.id(), trimTrailing(WebAddress));
                break;
            case event::PointerIn: window.setProperty(LinkText, property::FontColour, Red); break;
            case event::PointerOut: window.setProperty(LinkText, property::FontColour, Blue); break;
            default: break;
            }
        } else if (e.control == CloseButton && e.code == event::Accepted) {
            window.post(event::CloseWindow);
        }
    }
};

}  // namespace

void AboutWindow() {
    About procedure;
    procedure.run();
}

}  // namespace velloran
