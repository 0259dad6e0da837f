#include "browse/browse_window.h"

#include <memory>
#include <string>
#include <variant>

#include "browse/list_browser.h"
#include "browse/open_in_editor.h"
#include "browse/template_viewer.h"
#include "browse/window_resizer.h"
#include "catalogue/catalogue_files.h"
#include "catalogue/import_listener.h"
#include "catalogue/tables.h"
#include "platform/error.h"
#include "platform/storage/expression.h"
#include "platform/windows/procedure.h"

namespace velloran {

namespace {

// Control numbers, in window order.
enum : ControlNumber {
    // A value must equal the place, counted from 1, at which definition() adds the control. The
    // entry after the first order tab is the 14th added, for example, and SymbolLocator is 14.
    // Adding or moving a control there needs the same change here.
    TemplateList = 1,
    PromptList,
    SymbolPrompt,
    SymbolDisplay,
    NameDisplay,
    ViewButton,
    NameToClipboard,
    SymbolToClipboard,
    NamePrompt,
    OuterSheet,
    TemplateFilesTab,
    OrderSheet,
    SymbolTab,
    SymbolLocator,
    NameTab,
    NameLocator,
    FileSymbolTab,
    FileSymbolLocator,
    FileNameTab,
    FileNameLocator,
    CloseButton,
};

// The name serves twice: it is written into an order's filter text, and initialise binds it to the
// variable that holds the value. The two uses must agree for the filter to find its value.
constexpr const char* Sort2Reset = "BRW5::Sort2:Reset:TEM:TemplateID";
constexpr const char* Sort3Reset = "BRW5::Sort3:Reset:TEM:TemplateID";

WindowDef definition() {
    WindowDef def;
    def.kind = WindowKind::Child;
    def.title = "Browse the Templates File";
    def.width = 482;
    def.height = 264;
    def.resizable = true;
    auto add = [&def](ControlKind kind, std::string text, int x, int y, int w = 0,
                      int h = 0) -> ControlDef& {
        def.controls.push_back(control(kind, std::move(text), x, y, w, h));
        return def.controls.back();
    };
    ControlDef& templates = add(ControlKind::List, "", 6, 22, 152, 218);
    templates.picture = "80L(2)|M~Template File~@s255@";
    templates.statusText = "Browsing Records";
    templates.pathColumns = {0};
    ControlDef& prompts = add(ControlKind::List, "", 169, 55, 302, 152);
    prompts.picture =
        "28R(1)|M~Line Nr~L@n_7@117L(1)|M~Prompt Symbol~@s128@123L(1)|M~Prompt Name~@s128@80L(1)"
        "~Prompt Type~@s20@";
    prompts.statusText = "Browsing Records";
    add(ControlKind::Prompt, "Symbol:", 169, 213);
    ControlDef& symbol = add(ControlKind::Entry, "", 199, 213, 272, 10);
    symbol.readOnly = true;
    symbol.picture = "@s128";
    ControlDef& name = add(ControlKind::Entry, "", 199, 228, 272, 10);
    name.readOnly = true;
    name.picture = "@s128";
    add(ControlKind::Button, "View template", 159, 247, 89, 14);
    add(ControlKind::Button, "Name to clipboard", 251, 247, 89, 14);
    add(ControlKind::Button, "Symbol to clipboard", 344, 247, 89, 14);
    add(ControlKind::Prompt, "Name:", 169, 228);
    add(ControlKind::Sheet, "", 2, 4, 479, 241);
    add(ControlKind::Tab, "Template Files", 0, 0);
    add(ControlKind::Sheet, "", 163, 22, 313, 219);
    const struct {
        const char* tab;
        int x, width;
    } orders[] = {{"Symbol order", 169, 302},
                  {"Prompt name order", 214, 258},
                  {"Symbol order / file", 214, 258},
                  {"Prompt name order / file", 214, 258}};
    for (const auto& order : orders) {
        add(ControlKind::Tab, order.tab, 0, 0);
        const auto tab = static_cast<ControlNumber>(def.controls.size());
        ControlDef& locator = add(ControlKind::Entry, "", order.x, 41, order.width, 11);
        locator.picture = "@s128";
        locator.parent = tab;
    }
    add(ControlKind::Button, "Close", 436, 247, 45, 14);
    def.keys = {OpenInEditorKey};
    return def;
}

class Browse final : public WindowProcedure {
public:
    // The base class is built first, so `window` already exists when the two configurations take
    // its address.
    Browse()
        : WindowProcedure(definition()), templates_(templateConfig()), prompts_(promptConfig()) {
        window.bind(SymbolDisplay, symbolDisplay_);
        window.bind(NameDisplay, nameDisplay_);
        // Two locators share each PRO field, one for the order over all templates and one for the
        // order within a template. Clearing PRO therefore empties all four entries.
        window.bind(SymbolLocator, PRO.PROMPTSYMBOL);
        window.bind(FileSymbolLocator, PRO.PROMPTSYMBOL);
        window.bind(NameLocator, PRO.PROMPTNAME);
        window.bind(FileNameLocator, PRO.PROMPTNAME);
    }

private:
    BrowserConfig templateConfig() {
        BrowserConfig c;
        c.window = &window;
        c.list = TemplateList;
        c.table = &TEMPLATE();
        // The list's picture has a single column, filled by the first of these fields; the ID and
        // the name are in the row but have no column.
        c.rowFields = {1, 0, 2};  // TEM:TEMPLATEFILE, TEM:TEMPLATEID, TEM:TEMPLATENAME
        BrowseOrder byFile;
        byFile.key = key::TEM_TEMPLATEFILEKEY;
        byFile.stepLocator = true;
        byFile.locatorField = &TEM.TEMPLATEFILE;
        c.orders = {byFile};
        c.tableName = "Templates";
        c.refreshWanted = &refreshWanted;
        c.refreshWindow = [this] { refresh(); };
        c.clearBuffer = [] { TEM.clear(); };
        return c;
    }

    BrowserConfig promptConfig() {
        BrowserConfig c;
        c.window = &window;
        c.list = PromptList;
        c.sheet = OrderSheet;
        c.table = &PROMPTS();
        // PRO:LINENUMBER, PRO:PROMPTSYMBOL, PRO:PROMPTNAME, PRO:PROMPTTYPE, PRO:TEMPLATEFILEID
        c.rowFields = {1, 2, 3, 4, 0};
        // Fills in what the four orders have in common. The two per-template orders get their
        // filter and reset members afterwards.
        auto order = [](ControlNumber tab, KeyNumber key, ControlNumber locator, TextField& field) {
            BrowseOrder o;
            o.tab = tab;
            o.key = key;
            o.locatorEntry = locator;
            o.locatorField = &field;
            return o;
        };
        // showPrompt leaves PRO cleared, so the template's ID has to be put back before a locate
        // in an order whose filter admits one template only.
        const auto selectedTemplate = [] { PRO.TEMPLATEFILEID = TEM.TEMPLATEID; };
        BrowseOrder byName = order(NameTab, key::PRO_PROMPTNAMEKEY, NameLocator, PRO.PROMPTNAME);
        BrowseOrder byFileSymbol =
            order(FileSymbolTab, key::PRO_PROMPTFILESYMBOLKEY, FileSymbolLocator, PRO.PROMPTSYMBOL);
        // The filter refers to sort2Reset_ by its bound name, and resetSource names the field its
        // value comes from. With template 7 selected and 7 in sort2Reset_, only prompts whose
        // TemplateFileID is 7 pass.
        byFileSymbol.filter = std::string("PRO:TemplateFileID = ") + Sort2Reset;
        byFileSymbol.resetValue = &sort2Reset_;
        byFileSymbol.resetSource = &TEM.TEMPLATEID;
        byFileSymbol.beforeLocate = selectedTemplate;
        BrowseOrder byFileName =
            order(FileNameTab, key::PRO_PROMPTFILENAMEKEY, FileNameLocator, PRO.PROMPTNAME);
        byFileName.filter = std::string("PRO:TemplateFileID = ") + Sort3Reset;
        byFileName.resetValue = &sort3Reset_;
        byFileName.resetSource = &TEM.TEMPLATEID;
        byFileName.beforeLocate = selectedTemplate;
        BrowseOrder bySymbol =
            order(SymbolTab, key::PRO_PROMPTSYMBOLKEY, SymbolLocator, PRO.PROMPTSYMBOL);
        // This is not the order of the tabs: bySymbol comes last here, though its tab is the first
        // on the sheet. Each order carries its own tab number.
        c.orders = {byName, byFileSymbol, byFileName, bySymbol};  // 1, 2, 3 and 4, the default
        c.tableName = "Prompts";
        c.refreshWanted = &refreshWanted;
        c.refreshWindow = [this] { refresh(); };
        c.clearBuffer = [] { PRO.clear(); };
        return c;
    }

    void opening() override { openCatalogue(filesOpened_); }

    void initialise() override {
        const Rect size = windows().position(window.id(), 0);
        window.setProperty(0, property::MinWidth, size.width);
        window.setProperty(0, property::MinHeight, size.height);
        resizer_.Initialise(window, 2);
        bindName(Sort2Reset, sort2Reset_);
        bindName(Sort3Reset, sort3Reset_);
        // An import of this program asks the window to refresh, which reads the new catalogue
        // at once; another program's import is met before the window's next event.
        importEnded_ = std::make_unique<ImportListener>([id = window.id()] {
            Event refresh;
            refresh.code = event::Refresh;
            windows().post(id, std::move(refresh));
        });
        refresh();
    }

    // When the catalogue has changed since the lists read it (an import from this program or
    // another), both lists are read again before the window acts, each from the key values of
    // its place by the locator's rule, and the displays follow: what the window shows is then
    // what every button acts on. The template list comes first. In an order over all templates
    // it then follows the prompt to its template, as a new selection of the prompt does; in a
    // per-template order the prompts follow the template's new number, from the selected prompt
    // while it is still the same file and from the top of its prompts when it is another.
    void catchUp() {
        if (!templates_.pageOutdated() && !prompts_.pageOutdated()) return;
        const std::string fileBefore = selectedTemplateFile();
        templates_.reread(ListBrowser::Reread::AtPlace);
        const bool perTemplate = prompts_.activeOrder().resetValue != nullptr;
        const bool sameTemplate = selectedTemplateFile() == fileBefore;
        prompts_.reread(perTemplate && !sameTemplate ? ListBrowser::Reread::FromTop
                                                     : ListBrowser::Reread::AtPlace);
        if (!perTemplate && !prompts_.page().empty()) {
            TEM.TEMPLATEID = PRO.TEMPLATEFILEID;
            TEMPLATE().get(key::TEM_TEMPLATEIDKEY);
            if (lastError() == error::NoError) templates_.locateQuietly();
        }
        showPrompt();
    }

    // The file of the row the template list shows selected; empty while it shows none.
    std::string selectedTemplateFile() {
        const auto row = window.property(TemplateList, property::Selected);
        const auto& page = templates_.page();
        if (row < 1 || row > static_cast<std::int64_t>(page.size())) return {};
        const auto& values = page[static_cast<std::size_t>(row - 1)].values;
        const auto* file = values.empty() ? nullptr : std::get_if<std::string>(&values[0]);
        return file != nullptr ? *file : std::string();
    }

    void refresh() override {
        if (window.property(0, property::NoRefresh) != 0) return;
        catchUp();
        // The templates go first, since the per-template prompt orders take their reset value from
        // TEM.TEMPLATEID.
        templates_.selectOrder();
        prompts_.selectOrder();
        window.setProperty(TemplateList, property::VScrollPos, templates_.thumbPosition());
        window.setProperty(PromptList, property::VScrollPos, prompts_.thumbPosition());
        // The active locator starts empty.
        if (TextField* field = prompts_.activeOrder().locatorField) field->clear();
        window.displayAll();
        refreshWanted = 0;
    }

    void listEvent(ListBrowser& browser, const Event& e) {
        switch (e.code) {
        case event::NewSelection: browser.newSelection(); break;
        case event::ScrollUp:
        case event::ScrollDown:
        case event::PageUp:
        case event::PageDown:
        case event::ScrollTop:
        // The result of moveOf is used without a test, so moveOf must know each of the six codes
        // listed here.
        case event::ScrollBottom: browser.scroll(*moveOf(e.code)); break;
        case event::AlertKey: browser.keyAlert(); break;
        case event::ScrollDrag: browser.thumbDragged(); break;
        default: break;
        }
    }

    void takeEvent(const Event& e) override {
        if (e.code != event::CloseDown) catchUp();
        if (e.control == 0) {
            if (e.code == event::Resized) {
                resizer_.Resize();
                refreshWanted = 1;
                refresh();
            } else if (e.code == event::CloseDown) {
                importEnded_.reset();
                resizer_.Release();
            } else if (e.code == event::Key &&
                       e.keyCode == keyPlace(window.def(), OpenInEditorKey)) {
                openInEditor();
            }
            return;
        }
        switch (e.control) {
        case TemplateList: listEvent(templates_, e); return;
        case PromptList:
            listEvent(prompts_, e);
            if (e.code != event::NewSelection) return;
            promptFollowUp();
            // A right click has selected the prompt under the pointer.
            if (e.keyCode == key_code::MouseRight &&
                windows().popupMenu(window.id(), {OpenInEditorItem}) == 1) {
                openInEditor();
            }
            return;
        case OuterSheet:
        case OrderSheet: refresh(); return;
        default: break;
        }
        if (e.code != event::Accepted) return;
        switch (e.control) {
        case ViewButton: viewTemplate(); break;
        case NameToClipboard:
            selectedRecords();
            windows().setClipboard(nameDisplay_.value());
            break;
        case SymbolToClipboard:
            selectedRecords();
            windows().setClipboard(symbolDisplay_.value());
            break;
        case SymbolLocator:
        case NameLocator:
        case FileSymbolLocator:
        case FileNameLocator:
            if (e.control == prompts_.activeOrder().locatorEntry) prompts_.entryLocator();
            break;
        case CloseButton:
            selectedRecords();
            window.post(event::CloseWindow);
            break;
        default: break;
        }
    }

    // After every new selection on the prompt list.
    void promptFollowUp() {
        // In the two per-template orders the prompt already belongs to the selected template, so
        // the template list stays where it is.
        const auto tab = window.property(OrderSheet, property::Selected);
        if (tab == SymbolTab || tab == NameTab) {
            // In an order over all templates, the template list follows the prompt.
            TEM.TEMPLATEID = PRO.TEMPLATEFILEID;
            // The get looks up the ID just stored: for a prompt of template 7 it reads template 7
            // into TEM, and locate() moves the list there. If no such template is found, the list
            // is not moved.
            TEMPLATE().get(key::TEM_TEMPLATEIDKEY);
            if (lastError() == error::NoError) templates_.locate();
        }
        showPrompt();
    }

    // The displays show the prompt list's selected record; the locator entries show empty.
    void showPrompt() {
        prompts_.getSelectedRecord();
        nameDisplay_ = PRO.PROMPTNAME.value();
        symbolDisplay_ = PRO.PROMPTSYMBOL.value();
        // The displays have their copies by now, so clearing PRO empties the locators without
        // losing the shown texts. It also wipes the record, so later actions must load it again.
        PRO.clear();
        window.displayAll();
    }

    // Call this before reading TEM or PRO for an action, as the buffers need not hold the selected
    // rows between events.
    void selectedRecords() {
        templates_.getSelectedRecord();
        prompts_.getSelectedRecord();
    }

    void viewTemplate() {
        selectedRecords();
        const std::string file(TEM.TEMPLATEFILE.value());
        ViewTemplate(file, PRO.LINENUMBER);
    }

    // The selected prompt's own template at the prompt's line: the records View template takes,
    // read the same way, with the file of the prompt's template, which in an order over all
    // templates may differ from the one the user has since selected on the left. Should that
    // template be gone, the template list's selection is taken, as View template takes it.
    void openInEditor() {
        selectedRecords();
        std::string file(TEM.TEMPLATEFILE.value());
        const std::int32_t line = PRO.LINENUMBER;
        // With template 3 selected on the left and a prompt of template 7, TEM is loaded with
        // template 7 and its file is taken. If that read fails, `file` still names the file of
        // template 3.
        if (PRO.TEMPLATEFILEID != TEM.TEMPLATEID) {
            TEM.TEMPLATEID = PRO.TEMPLATEFILEID;
            TEMPLATE().get(key::TEM_TEMPLATEIDKEY);
            if (lastError() == error::NoError) file = TEM.TEMPLATEFILE.value();
            templates_.getSelectedRecord();  // the buffer holds the list's selection again
        }
        OpenInEditor(file, line);
    }

    void closing() override {
        closeCatalogue(filesOpened_);
        templates_.freePage();
        prompts_.freePage();
    }

    TextField symbolDisplay_{128};
    TextField nameDisplay_{128};
    std::int32_t sort2Reset_ = 0;  // BRW5::Sort2:Reset:TEM:TemplateID
    std::int32_t sort3Reset_ = 0;  // BRW5::Sort3:Reset:TEM:TemplateID
    ListBrowser templates_;
    ListBrowser prompts_;
    WINDOWRESIZER resizer_;
    std::unique_ptr<ImportListener> importEnded_;
    std::int32_t filesOpened_ = 0;
};

}  // namespace

// The configurations hold `this` and pointers to members, so the object must stay in place until
// run() returns.
void BrowseWindow() {
    Browse procedure;
    procedure.run();
}

}  // namespace velloran
