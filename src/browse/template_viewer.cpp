#include "browse/template_viewer.h"

#include <algorithm>
#include <memory>
#include <string>

#include "browse/line_queue.h"
#include "browse/open_in_editor.h"
#include "browse/window_resizer.h"
#include "platform/text/text.h"
#include "platform/text/text_file.h"
#include "platform/windows/procedure.h"
#include "platform/windows/turn.h"

namespace velloran {

namespace {

enum : ControlNumber { LineList = 1 };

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
    def.keys.push_back(OpenInEditorKey);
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
        if (e.code == event::Key && e.keyCode == keyPlace(window.def(), OpenInEditorKey)) {
            openInEditor();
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

    void showRow(std::int32_t row) {
        window.setProperty(LineList, property::Selected, row);
        window.setProperty(LineList, property::VScrollPos, thumbFor(row, lines_->lines()));
    }

    TextField fileName_{255};  // the viewer text file's name
    std::int32_t lineNumber_;  // the line to select at opening
    std::shared_ptr<const LineQueue> lines_;
    WINDOWRESIZER resizer_;
};

}  // namespace

void ViewTemplate(std::string_view fileName, std::int32_t lineNumber) {
    Viewer procedure(fileName, lineNumber);
    procedure.run();
}

}  // namespace velloran
