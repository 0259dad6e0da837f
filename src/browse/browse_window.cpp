#include "browse/browse_window.h"

#include "catalogue/catalogue_files.h"
#include "platform/procedure.h"

namespace velloran {

namespace {

WindowDef definition() {
    WindowDef def;
    def.kind = WindowKind::Child;
    def.title = "Browse the Templates File";
    def.width = 482;
    def.height = 264;
    def.resizable = true;
    def.controls.push_back(control(ControlKind::Text,
                                   "The catalogue's template files and prompts will be listed here.",
                                   6, 22, 300, 10));
    def.controls.push_back(control(ControlKind::Button, "Close", 436, 247, 45, 14));
    return def;
}

class Browse final : public WindowProcedure {
public:
    Browse() : WindowProcedure(definition()) {}

private:
    void opening() override { openCatalogue(filesOpened_); }
    void takeEvent(const Event& e) override {
        if (e.code == event::Accepted && e.control == 2) window.post(event::CloseWindow);
    }
    void closing() override { closeCatalogue(filesOpened_); }

    std::int32_t filesOpened_ = 0;
};

}  // namespace

void BrowseWindow() {
    Browse procedure;
    procedure.run();
}

}  // namespace velloran
