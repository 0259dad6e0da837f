#include "import/scan_run.h"

#include <cmath>
#include <string>

#include "catalogue/tables.h"
#include "import/prompt_parser.h"
#include "platform/error.h"
#include "platform/text.h"

namespace velloran {

namespace {

constexpr std::int64_t PathWidth = 255;
constexpr std::int64_t ProcessingWidth = 128;

// Reads one template file into the catalogue; returns the number of prompts stored, or -1 when
// the file yielded no template record.
std::int32_t readTemplate(TextFile& file, const std::string& path) {
    std::int32_t lineCount = 0;
    std::int32_t prompts = 0;
    bool firstLineDone = false;  // the first-line mark
    bool recorded = false;       // the file's TEMPLATE record was stored
    file.open(TemplateOpenMode);
    if (lastError() == error::NoError) {
        file.setToStart();
        while (file.next()) {
            ++lineCount;
            if (!firstLineDone) {
                recorded = handleFirstLine(file.line(), decodeLine(path, PathWidth));
                firstLineDone = true;
            } else if (!recorded) {
                // A file whose record could not be stored keeps none of its prompts: they
                // would belong to a number no template owns.
                break;
            } else if (mayHoldPrompt(file.rawLine()) && handleLaterLine(file.line(), lineCount)) {
                ++prompts;
            }
        }
    }
    file.close();
    return recorded ? prompts : -1;
}

}  // namespace

ScanSummary runScan(std::string_view directoryText, Queue<DirectoryEntry>& listing,
                    TextFile& templateFile, ScanDisplay& display) {
    ScanSummary summary;
    const std::string directory(trimTrailing(directoryText));

    PROMPTS().beginBatch();
    TEMPLATE().beginBatch();
    PROMPTS().empty();
    TEMPLATE().empty();
    listing.free();
    display.showProcessing(true);

    listDirectory(listing, directory + "*.tp*", 0);
    if (!listing.empty()) {
        std::int32_t processed = 0;
        display.setProgress(0);
        display.showProgress(true);
        summary.filesListed = listing.count();
        listing.sort([](const DirectoryEntry& a, const DirectoryEntry& b) {
            return a.NAME.value() < b.NAME.value();
        });
        for (const auto& entry : listing) {
            const std::string path = directory + std::string(entry.NAME.value());
            display.setProcessingText(cutToCharacters(entry.NAME.value(), ProcessingWidth));
            // A longer path is skipped, never opened under a cut name that could be another file.
            std::int32_t prompts = -1;
            if (characterCount(path) <= PathWidth) {
                templateFile.setName(path);
                prompts = readTemplate(templateFile, path);
            }
            if (prompts >= 0) {
                ++summary.templatesRecorded;
                summary.promptsRecorded += prompts;
            }
            ++processed;
            const double share = static_cast<double>(processed) / summary.filesListed;
            display.setProgress(static_cast<int>(std::lround(share * 100)));
        }
    }
    listing.free();
    PROMPTS().endBatch();
    TEMPLATE().endBatch();

    display.setProgress(0);
    display.showProgress(false);
    display.showProcessing(false);
    summary.filesSkipped = summary.filesListed - summary.templatesRecorded;
    return summary;
}

}  // namespace velloran
