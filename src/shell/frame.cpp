#include "shell/frame.h"

#include "browse/browse_window.h"
#include "browse/find_prompts_window.h"
#include "import/read_templates_window.h"
#include "platform/windows/procedure.h"
#include "shell/about_window.h"
#include "shell/preferences_window.h"

namespace velloran {

WindowDef frameDefinition() {
    WindowDef def;
    def.kind = WindowKind::Frame;
    def.title = FrameTitle;
    def.icon = ":/icons/64.png";
    def.width = 400;
    def.height = 239;
    def.resizable = true;
    def.statusSections = {-1, 80, 120, 45};
    def.windowList = true;
    using A = StandardAction;
    def.menu = {
        {"&File", "Read templates", "", A::None},
        {"&File", "Read Again", "Read the last processed directory again", A::None, "Ctrl+R",
         !templatesProcessed()},
        {"&File", "&Print Setup ...", "Setup printer", A::PrintSetup},
        {"&File", "", "", A::None},
        {"&File", "E&xit", "Exit this application", A::Exit},
        {"&Edit", "Cu&t", "Remove item to Windows Clipboard", A::Cut},
        {"&Edit", "&Copy", "Copy item to Windows Clipboard", A::Copy},
        {"&Edit", "&Paste", "Paste contents of Windows Clipboard", A::Paste},
        {"&Edit", "", "", A::None},
        {"&Edit", "Preferences...", "Choose the editor that opens templates", A::None},
        {"&Browse", "Templates and Prompts", "", A::None},
        {"&Browse", "Find Prompts...", "Find prompts by their symbol, name or type", A::None,
         "Ctrl+Shift+F"},
        {"&Window", "T&ile", "Make all open windows visible", A::Tile},
        {"&Window", "&Cascade", "Stack all open windows", A::Cascade},
        {"&Window", "&Arrange Icons", "Align all window icons", A::ArrangeIcons},
        {"&Help", "&Contents", "View the contents of the help file", A::HelpContents},
        {"&Help", "&Search for Help On...", "Search for help on a subject", A::HelpSearch},
        {"&Help", "&How to Use Help", "How to use Windows Help", A::HelpOnHelp},
        {"&Help", "", "", A::None},
        {"&Help", "About Velloran", "", A::None},
    };
    def.menuStatus = {"&Window\tCreate and Arrange windows", "&Help\tWindows Help"};
    // Read Again imports on the frame's own thread.
    def.busyClosingText = ImportClosingText;
    return def;
}

namespace {

class Frame final : public WindowProcedure {
public:
    Frame() : WindowProcedure(frameDefinition()) {}

private:
    void enableReadAgain() {
        // The property is the reverse of the question: 0 enables the item once templates have been
        // processed, 1 disables it.
        window.setProperty(command::ReadAgain, property::Disabled, templatesProcessed() ? 0 : 1);
    }

    void takeEvent(const Event& e) override {
        if (e.code != event::Accepted) return;
        switch (e.control) {
        case command::ReadTemplates:
            ReadTemplatesWindow();
            // Reached when the Read templates window has returned, so a directory processed there
            // makes Read Again available at once.
            enableReadAgain();
            break;
        case command::ReadAgain:
            // Asks again instead of relying on the menu item being disabled.
            if (templatesProcessed()) ReadTemplatesAgain();
            break;
        case command::TemplatesAndPrompts:
            // On its own thread the window leaves the frame free to take further commands, so
            // several browse windows can be open together.
            windows().startThread(BrowseWindow, BrowseStackBytes);
            break;
        case command::FindPrompts:
            windows().startThread(FindPromptsWindow, BrowseStackBytes);
            break;
        case command::Preferences: PreferencesWindow(); break;
        case command::About: AboutWindow(); break;
        default: break;  // standard actions: the window service has carried them out
        }
    }
};

}  // namespace

void FrameWindow() {
    Frame procedure;
    procedure.run();
}

}  // namespace velloran
