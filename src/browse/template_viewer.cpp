#include "browse/template_viewer.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "browse/find_dialog.h"
#include "browse/go_to_line_dialog.h"
#include "browse/line_queue.h"
#include "browse/open_in_editor.h"
#include "browse/window_resizer.h"
#include "platform/text/text.h"
#include "platform/text/text_file.h"
#include "platform/text/text_finder.h"
#include "platform/windows/message_box.h"
#include "platform/windows/procedure.h"
#include "platform/windows/turn.h"

namespace velloran {

namespace {

enum : ControlNumber { LineList = 1 };

// The window's keys, by their places in its list.
enum : int { FindKey = 1, FindNextKey, FindPreviousKey, GoToLineKey, EditorKey };

constexpr const char* ViewerFileOptions = "/FILEBUFFERS=5000";
constexpr const char* CaptionPrefix = "Viewing template - ";
constexpr int ResizerStrategy = 2;  // the application's default strategies

WindowDef definition() {
    WindowDef def;
    def.kind = WindowKind::Child;
    def.title = "View template file";
    def.width = 363;
    def.height = 209;
    def.fontName = "MS Sans Serif";
    def.fontSize = 8;
    def.resizable = true;
    ControlDef list = control(ControlKind::List, "", 2, 3, 359, 204);
    list.picture = "27R(1)|~Line nr.~L@n_7@1020L(1)~Text~@s255@";
    list.fontName = "Courier New";
    list.fontSize = 8;
    list.bold = false;
    def.controls.push_back(std::move(list));
    def.keys = {"Ctrl+F", "F3", "Shift+F3", "Ctrl+G", OpenInEditorKey};
    return def;
}

// The list's thumb runs from 0 (first row) to 100 (last row).
std::int64_t thumbFor(std::int32_t row, std::int32_t rows) {
    if (rows <= 1 || row <= 1) return 0;
    return (static_cast<std::int64_t>(row) - 1) * 100 / (rows - 1);
}

std::int32_t rowAtThumb(std::int64_t thumb, std::int32_t rows) {
    thumb = std::clamp<std::int64_t>(thumb, 0, 100);
    return static_cast<std::int32_t>(1 + thumb * (rows - 1) / 100);
}

class Viewer final : public WindowProcedure {
public:
    Viewer(std::string_view fileName, std::int32_t lineNumber)
        : WindowProcedure(definition()), lineNumber_(lineNumber) {
        fileName_ = fileName;
    }

private:
    // The file is read before the window shows, into a queue of this viewer alone; the list
    // is given it only once it is complete, and it never changes afterwards.
    void opening() override {
        // A text file and name of this viewer's own: viewers of other browse windows load on
        // their threads at the same time.
        TextFile file(ViewerFileOptions);
        file.setName(fileName_.value());
        file.setWaitsForOtherPrograms(true);
        auto queue = std::make_shared<LineQueue>();
        {
            // The load touches nothing another window uses, and a file may keep it waiting
            // (a lock another program holds, a file system that does not answer): the other
            // windows take their turns meanwhile.
            TurnReleaser othersMayRun;
            loadLines(file, *queue);
        }
        lines_ = std::move(queue);
    }

    void initialise() override {
        windows().setListRows(window.id(), LineList, lines_);
        resizer_.Initialise(window, ResizerStrategy);
        // A line beyond the end means the file has become shorter since its lines were
        // counted: the last line is selected, the nearest to the one asked for.
        showRow(lines_->rowOf(lineNumber_));
        windows().setText(window.id(), 0,
                          std::string(CaptionPrefix) + std::string(fileName_.value()));
        refresh();
    }

    void takeEvent(const Event& e) override {
        if (e.code == event::Resized) {
            resizer_.Resize();
            refresh();
            return;
        }
        if (e.code == event::Key) {
            switch (e.keyCode) {
            case FindKey: find(); break;
            case FindNextKey: findAgain(Forwards); break;
            case FindPreviousKey: findAgain(Backwards); break;
            case GoToLineKey: goToLine(); break;
            case EditorKey: openInEditor(); break;
            default: break;
            }
            return;
        }
        if (e.control == LineList) {
            scroll(e.code);
            // A right click has selected the line under the pointer.
            if (e.code == event::NewSelection && e.keyCode == key_code::MouseRight &&
                windows().popupMenu(window.id(), {OpenInEditorItem}) == 1) {
                openInEditor();
            }
        }
    }

    // The viewed file at the selected line; at the line it opened with while no line shows.
    void openInEditor() {
        const auto row = static_cast<std::int32_t>(window.property(LineList, property::Selected));
        OpenInEditor(fileName_.value(), row >= 1 ? row : lineNumber_);
    }

    void closing() override {
        if (windowInitialised != 0) resizer_.Release();
    }

    // The list holds every line, but leaves moves beyond what it shows to its procedure: they
    // move the selection, which scrolls the list, and the thumb follows.
    void scroll(int code) {
        const std::int32_t rows = lines_->lines();
        if (rows == 0) return;
        const auto row = static_cast<std::int32_t>(window.property(LineList, property::Selected));
        const auto page = static_cast<std::int32_t>(
            std::max<std::int64_t>(1, window.property(LineList, property::Items)));
        std::int64_t target = row;
        switch (code) {
        case event::NewSelection:
            window.setProperty(LineList, property::VScrollPos, thumbFor(row, rows));
            return;
        case event::ScrollUp: target = row - 1; break;
        case event::ScrollDown: target = row + 1; break;
        case event::PageUp: target = static_cast<std::int64_t>(row) - page; break;
        case event::PageDown: target = static_cast<std::int64_t>(row) + page; break;
        case event::ScrollTop: target = 1; break;
        case event::ScrollBottom: target = rows; break;
        case event::ScrollDrag:
            target = rowAtThumb(window.property(LineList, property::VScrollPos), rows);
            break;
        default: return;
        }
        showRow(static_cast<std::int32_t>(std::clamp<std::int64_t>(target, 1, rows)));
    }

    enum Direction { Forwards, Backwards };

    // The Find dialog, which looks for each text it is given forwards.
    void find() {
        const std::string last(finder_ ? finder_->needle() : std::string_view());
        FindDialog(last, [this](std::string_view text) { return findText(text, Forwards); });
        window.focus(LineList);
    }

    // The last text looked for, again; the Find dialog when there is none yet.
    void findAgain(Direction direction) {
        if (!finder_) {
            find();
            return;
        }
        findText(std::string(finder_->needle()), direction);
    }

    // Selects the next line after the selected one (or the one before it) that holds `text`,
    // letter case ignored, going round the file's end once; says so when no line does.
    bool findText(std::string_view text, Direction direction) {
        if (!finder_ || finder_->needle() != text) finder_.emplace(text);
        const std::int32_t rows = lines_->lines();
        const auto row = static_cast<std::int32_t>(window.property(LineList, property::Selected));
        std::int32_t found = 0;
        {
            // The search reads only this viewer's lines, which never change.
            TurnReleaser othersMayRun;
            if (direction == Forwards) {
                found = lines_->find(*finder_, row + 1, rows);
                if (found == 0) found = lines_->find(*finder_, 1, row);
            } else {
                found = lines_->findLast(*finder_, 1, row - 1);
                if (found == 0) found = lines_->findLast(*finder_, row, rows);
            }
        }
        if (found == 0) {
            MessageRequest request;
            request.title = "Text Not Found";
            request.text = "Cannot find \"" + std::string(text) + "\".";
            request.icon = icon::Information;
            messages().message(request);
            return false;
        }
        showRow(found);
        return true;
    }

    void goToLine() {
        const std::int32_t rows = lines_->lines();
        if (rows == 0) {
            windows().beep();
            return;
        }
        const auto row = static_cast<std::int32_t>(window.property(LineList, property::Selected));
        if (const std::int32_t line = GoToLineDialog(rows, std::max(row, 1)); line != 0)
            showRow(lines_->rowOf(line));
        window.focus(LineList);
    }

    void showRow(std::int32_t row) {
        window.setProperty(LineList, property::Selected, row);
        window.setProperty(LineList, property::VScrollPos, thumbFor(row, lines_->lines()));
    }

    TextField fileName_{255};  // the viewer text file's name
    std::int32_t lineNumber_;  // the line to select at opening
    std::shared_ptr<const LineQueue> lines_;
    std::optional<TextFinder> finder_;  // the last text looked for
    WINDOWRESIZER resizer_;
};

}  // namespace

void ViewTemplate(std::string_view fileName, std::int32_t lineNumber) {
    Viewer procedure(fileName, lineNumber);
    procedure.run();
}

}  // namespace velloran
