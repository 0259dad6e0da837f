#include "browse/find_prompts_window.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browse/hit_pager.h"
#include "browse/open_in_editor.h"
#include "browse/template_viewer.h"
#include "browse/window_resizer.h"
#include "catalogue/catalogue_files.h"
#include "catalogue/prompt_search.h"
#include "platform/text/encoding.h"
#include "platform/windows/procedure.h"
#include "platform/windows/turn.h"

namespace velloran {

namespace {

enum : ControlNumber {
    FindPrompt = 1,
    FindEntry,
    HitList,
    StatusText,
    ViewButton,
    CloseButton,
    CountText,
};

// The window's own keys, by their place in its list.
enum : int { ReturnKey = 1, EnterKey, EditorKey };

constexpr int ResizerStrategy = 2;  // the application's default strategies

WindowDef definition() {
    WindowDef def;
    def.kind = WindowKind::Child;
    def.title = "Find Prompts";
    def.width = 482;
    def.height = 250;
    def.resizable = true;
    def.controls.push_back(control(ControlKind::Prompt, "&Find:", 6, 7));
    ControlDef entry = control(ControlKind::Entry, "", 34, 5, 366, 11);
    entry.picture = "@s128";
    entry.live = true;
    def.controls.push_back(std::move(entry));
    ControlDef hits = control(ControlKind::List, "", 6, 22, 470, 200);
    hits.picture =
        "110L(2)|M~Template File~@s255@28R(1)|M~Line Nr~L@n_7@100L(1)|M~Prompt Symbol~@s128@"
        "150L(1)|M~Prompt Name~@s128@60L(1)~Prompt Type~@s20@";
    hits.statusText = "Browsing Records";
    hits.pathColumns = {0};
    def.controls.push_back(std::move(hits));
    ControlDef status = control(ControlKind::Text, "", 6, 231, 320, 10);
    def.controls.push_back(std::move(status));
    def.controls.push_back(control(ControlKind::Button, "View template", 338, 229, 89, 14));
    def.controls.push_back(control(ControlKind::Button, "Close", 431, 229, 45, 14));
    def.controls.push_back(control(ControlKind::Text, "", 406, 7, 70, 10));
    def.keys = {"Return", "Enter", OpenInEditorKey};
    return def;
}

// A page of hits as the list shows them: file, line, symbol, prompt text, type.
class HitRows final : public ListRows {
public:
    explicit HitRows(std::vector<PromptHit> hits) : hits_(std::move(hits)) {}
    int count() const override { return static_cast<int>(hits_.size()); }
    FieldValue value(int row, int field) const override {
        const PromptHit& hit = hits_[static_cast<std::size_t>(row)];
        switch (field) {
        case 0: return hit.templateFile;
        case 1: return static_cast<std::int64_t>(hit.lineNumber);
        case 2: return hit.symbol;
        case 3: return hit.name;
        case 4: return hit.type;
        default: return std::string();
        }
    }

private:
    std::vector<PromptHit> hits_;
};

class FindPrompts final : public WindowProcedure {
public:
    FindPrompts() : WindowProcedure(definition()) {}

private:
    // The data files are opened through their open check, as a browse window opens them: a
    // file that is not exactly a data file is warned of and never searched.
    void opening() override {
        openCatalogue(filesOpened_);
        search_ = std::make_unique<PromptSearch>();
    }

    void closing() override { closeCatalogue(filesOpened_); }

    void initialise() override {
        const Rect size = windows().position(window.id(), 0);
        window.setProperty(0, property::MinWidth, size.width);
        window.setProperty(0, property::MinHeight, size.height);
        resizer_.Initialise(window, ResizerStrategy);
        // When the index becomes current, the window is asked to refresh: hits read without
        // the index are found again through it.
        refreshed_ = std::make_unique<SearchIndexListener>([id = window.id()] {
            Event refresh;
            refresh.code = event::Refresh;
            windows().post(id, std::move(refresh));
        });
        // The index is brought up to date while the user types the first letters.
        if (!searchIndexCurrent()) refreshSearchIndex();
        showStatus("Type a text: every prompt whose symbol, name or type holds it is listed.");
        showPage();
        window.focus(FindEntry);
        refresh();
    }

    void takeEvent(const Event& e) override {
        switch (e.code) {
        case event::Resized:
            resizer_.Resize();
            whileOthersRun([this] { pager_.resize(pageSize()); });
            showPage();
            return;
        case event::CloseDown:
            refreshed_.reset();
            resizer_.Release();
            return;
        case event::Refresh:
            if (foundByScan_) {
                const std::string text = searched_;
                searched_.clear();
                find(text);
            }
            return;
        case event::Key:
            if (e.keyCode == ReturnKey || e.keyCode == EnterKey) viewHit();
            if (e.keyCode == EditorKey) openInEditor();
            return;
        default: break;
        }
        switch (e.control) {
        case FindEntry:
            if (e.code == event::Changed) find(windows().text(window.id(), FindEntry));
            return;
        case HitList: listEvent(e); return;
        case ViewButton:
            if (e.code == event::Accepted) viewHit();
            return;
        case CloseButton:
            if (e.code == event::Accepted) window.post(event::CloseWindow);
            return;
        default: return;
        }
    }

    void listEvent(const Event& e) {
        switch (e.code) {
        case event::NewSelection:
            pager_.select(static_cast<int>(window.property(HitList, property::Selected)));
            window.setProperty(HitList, property::VScrollPos, pager_.thumb());
            // A right click has selected the hit under the pointer.
            if (e.keyCode == key_code::MouseRight &&
                windows().popupMenu(window.id(), {OpenInEditorItem}) == 1) {
                openInEditor();
            }
            return;
        case event::AlertKey:
            if (e.keyCode == key_code::MouseLeft2) {
                viewHit();
            } else if (e.keyChar != 0) {
                // Typing on the list goes on with the text being found.
                std::string text = windows().text(window.id(), FindEntry);
                appendUtf8(text, e.keyChar);
                windows().setText(window.id(), FindEntry, text);
                window.focus(FindEntry);
                find(text);
            }
            return;
        case event::ScrollDrag: {
            const auto thumb = window.property(HitList, property::VScrollPos);
            whileOthersRun([&] { pager_.dragTo(thumb); });
            showPage();
            return;
        }
        default: break;
        }
        const std::optional<Move> move = moveOf(e.code);
        if (!move) return;
        whileOthersRun([&] { pager_.move(*move); });
        showPage();
    }

    // The search reads files no other window uses: the others take their turns meanwhile.
    template <typename Step>
    static void whileOthersRun(Step&& step) {
        TurnReleaser othersMayRun;
        step();
    }

    int pageSize() {
        return static_cast<int>(
            std::max<std::int64_t>(1, window.property(HitList, property::Items)));
    }

    // A burst of typing queues a change for every letter: the first of them finds what the
    // entry holds by then, and the rest find nothing new to do.
    void find(const std::string& text) {
        if (text == searched_) return;
        searched_ = text;
        if (text.empty()) {
            foundByScan_ = false;
            pager_.clear();
            showStatus("");
            showPage();
            return;
        }
        HitSource source;
        source.after = [this, text](std::int64_t place, int count) {
            return search_->after(text, SearchField::Any, place, count);
        };
        source.before = [this, text](std::int64_t place, int count) {
            return search_->before(text, SearchField::Any, place, count);
        };
        const int rows = pageSize();
        whileOthersRun([&] { pager_.start(std::move(source), rows); });
        foundByScan_ = search_->mode() == SearchMode::Scanning;
        if (!search_->failure().empty()) {
            showStatus("The prompts could not be searched: " + search_->failure());
        } else if (pager_.page().empty()) {
            showStatus("No prompt holds \"" + text + "\".");
        } else if (search_->mode() == SearchMode::Scanning) {
            showStatus("Found by reading the whole catalogue: the search index is being built.");
        } else {
            showStatus("");
        }
        showPage();
    }

    void showStatus(const std::string& text) { windows().setText(window.id(), StatusText, text); }

    // How many prompts hold the text: as many as the pager has gone through, and more when it
    // has not yet come to the last of them.
    std::string countText() const {
        if (searched_.empty()) return {};
        const std::int64_t n = pager_.counted();
        if (!pager_.countComplete()) return std::to_string(n) + "+ prompts";
        return std::to_string(n) + (n == 1 ? " prompt" : " prompts");
    }

    void showPage() {
        windows().setText(window.id(), CountText, countText());
        windows().setListRows(window.id(), HitList, std::make_shared<HitRows>(pager_.page()));
        window.setProperty(HitList, property::Selected, pager_.selected());
        window.setProperty(HitList, property::VScrollPos, pager_.thumb());
        window.setProperty(ViewButton, property::Disabled, pager_.selectedHit() == nullptr);
    }

    // The viewer shows the hit the list shows selected, whatever the catalogue holds by now.
    void viewHit() {
        const PromptHit* hit = pager_.selectedHit();
        if (hit == nullptr) {
            windows().beep();
            return;
        }
        const PromptHit shown = *hit;
        ViewTemplate(shown.templateFile, shown.lineNumber);
        // Back from the viewer, the user goes on in the hits.
        window.focus(HitList);
    }

    void openInEditor() {
        const PromptHit* hit = pager_.selectedHit();
        if (hit == nullptr) {
            windows().beep();
            return;
        }
        OpenInEditor(hit->templateFile, hit->lineNumber);
    }

    std::int32_t filesOpened_ = 0;
    std::unique_ptr<PromptSearch> search_;
    std::unique_ptr<SearchIndexListener> refreshed_;
    bool foundByScan_ = false;  // the hits shown were read without the index
    HitPager pager_;
    std::string searched_;
    WINDOWRESIZER resizer_;
};

}  // namespace

void FindPromptsWindow() {
    FindPrompts procedure;
    procedure.run();
}

}  // namespace velloran
