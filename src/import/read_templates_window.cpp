#include "import/read_templates_window.h"

#include <string>

#include "catalogue/catalogue_files.h"
#include "catalogue/import_listener.h"
#include "catalogue/prompt_search.h"
#include "import/scan_run.h"
#include "platform/error.h"
#include "platform/text/text.h"
#include "platform/windows/message_box.h"
#include "platform/windows/procedure.h"

namespace velloran {

namespace {

// Control numbers, in window order.
enum : ControlNumber {
    IntroBox = 1,
    IntroText,
    DirectoryPrompt,
    DirectoryField,
    ChooseButton,
    ProgressBar,
    ProcessButton,
    CloseButton,
    ProcessingPrompt,
    ProcessingDisplay,
};

WindowDef definition() {
    WindowDef def;
    def.kind = WindowKind::Dialog;
    def.title = "Read templates";
    def.width = 259;
    def.height = 87;
    def.fontName = "ms sans serif";
    def.fontSize = 8;
    auto add = [&def](ControlKind kind, std::string text, int x, int y, int w = 0,
                      int h = 0) -> ControlDef& {
        def.controls.push_back(control(kind, std::move(text), x, y, w, h));
        return def.controls.back();
    };
    add(ControlKind::Box, "", 4, 6, 248, 28);
    add(ControlKind::Text,
        "This procedure will read all the templates in the directory you select and import all "
        "prompt points, with both symbols and description.",
        9, 11, 234, 21)
        .wrap = true;
    add(ControlKind::Prompt, "Directory:", 4, 38);
    add(ControlKind::Entry, "", 43, 38, 195, 10).picture = "@s255";
    add(ControlKind::Button, "...", 241, 37, 11, 11);
    add(ControlKind::ProgressBar, "Import progress", 43, 50, 195, 8).hidden = true;
    add(ControlKind::Button, "Process", 43, 69, 48, 14);
    add(ControlKind::Button, "Close", 204, 69, 48, 14);
    add(ControlKind::Text, "Processing:", 4, 59).hidden = true;
    add(ControlKind::Display, "", 43, 59, 195, 10).picture = "@s128";
    def.busyClosingText = ImportClosingText;
    return def;
}

// The template file the scan reads; shared by every opening of the window.
TextFile& templateFile() {
    static TextFile file("/FILEBUFFERS=5000");
    return file;
}

// The directory text of the window's last run, kept for reading it again.
struct LastDirectory {
    bool set = false;
    std::string text;
};
LastDirectory& lastDirectory() {
    static LastDirectory last;
    return last;
}

// A run that ends well shows nothing; one whose templates could not be stored says so, for the
// catalogue is then the one from before the run.
void warnIfNotStored(const ScanSummary& summary) {
    if (summary.failure == error::NoError) return;
    MessageRequest request;
    request.title = "Import Not Stored";
    request.text = "The templates could not be stored, so the catalogue is unchanged.  Error: " +
                   summary.failureText + ".";
    request.icon = icon::Exclamation;
    messages().message(request);
}

// After a run the search index is brought up to the committed catalogue, on a thread of its
// own: the new one, or the old one again when the run was not stored (a refresh the run
// stopped starts anew). The windows that show the catalogue are told, so they read it again
// before the user acts on them. A run that was not stored says so.
void runEnded(const ScanSummary& summary) {
    refreshSearchIndex();
    tellImportEnded();
    warnIfNotStored(summary);
}

class ReadTemplates final : public WindowProcedure, private ScanDisplay {
public:
    ReadTemplates() : WindowProcedure(definition()) {
        window.bind(DirectoryField, directoryText_);
        window.bind(ProgressBar, progress_);
        window.bind(ProcessingDisplay, processingText_);
        static bool openedBefore = false;
        if (!openedBefore) templateFile().setName("");
        openedBefore = true;
    }

private:
    void opening() override { openCatalogue(filesOpened_); }

    void takeEvent(const Event& e) override {
        if (e.code != event::Accepted) return;
        switch (e.control) {
        case ChooseButton: chooseDirectory(); break;
        case ProcessButton: process(); break;
        case CloseButton: window.post(event::CloseWindow); break;
        default: break;
        }
    }

    void closing() override {
        closeCatalogue(filesOpened_);
        listing_.free();
    }

    void process() {
        lastDirectory() = {true, std::string(directoryText_.value())};
        // A refresh still reading the old catalogue would hold up the import's commit.
        stopSearchIndexRefresh();
        runEnded(runScan(directoryText_.value(), listing_, templateFile(), *this));
    }

    void chooseDirectory() {
        std::string directory(directoryText_.value());
        if (windows().chooseDirectory(window.id(), "Select directory to scan", directory)) {
            directoryText_ = directory;
            window.displayAll();
        }
    }

    // The scan's display: controls 6, 9 and 10.
    void showProcessing(bool shown) override {
        window.setProperty(ProcessingPrompt, property::Hidden, shown ? 0 : 1);
        window.setProperty(ProcessingDisplay, property::Hidden, shown ? 0 : 1);
    }
    void setProcessingText(std::string_view text) override {
        processingText_ = text;
        window.display(ProcessingDisplay);
    }
    void showProgress(bool shown) override {
        window.setProperty(ProgressBar, property::Hidden, shown ? 0 : 1);
    }
    void setProgress(int value) override {
        progress_ = static_cast<std::uint8_t>(value);
        window.display(ProgressBar);
    }

    TextField directoryText_{255};
    std::uint8_t progress_ = 0;
    TextField processingText_{128};
    Queue<DirectoryEntry> listing_;
    std::int32_t filesOpened_ = 0;
};

}  // namespace

void ReadTemplatesWindow() {
    ReadTemplates procedure;
    procedure.run();
}

bool templatesProcessed() { return lastDirectory().set; }

void ReadTemplatesAgain() {
    if (!lastDirectory().set) return;
    const std::string directory = lastDirectory().text;
    std::int32_t filesOpened = 0;
    openCatalogue(filesOpened);
    Queue<DirectoryEntry> listing;
    NoScanDisplay display;
    stopSearchIndexRefresh();
    const ScanSummary summary = runScan(directory, listing, templateFile(), display);
    listing.free();
    closeCatalogue(filesOpened);
    runEnded(summary);
}

}  // namespace velloran
