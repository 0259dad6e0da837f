#include "import/scan_run.h"

#include <cmath>
#include <string>

#include "catalogue/tables.h"
#include "catalogue/warnings.h"
#include "import/prompt_parser.h"
#include "import/template_reader.h"
#include "platform/error.h"
#include "platform/text.h"

namespace velloran {

namespace {

constexpr std::int64_t PathWidth = 255;
constexpr std::int64_t ProcessingWidth = 128;

}  // namespace

ScanSummary runScan(std::string_view directoryText, Queue<DirectoryEntry>& listing,
                    TextFile& templateFile, ScanDisplay& display) {
    ScanSummary summary;
    const std::string directory(trimTrailing(directoryText));

    auto noteFailure = [&summary] {
        if (lastError() == error::NoError || summary.failure != error::NoError) return;
        summary.failure = lastError();
        summary.failureText = errorDescription();
    };
    PROMPTS().beginBatch();
    TEMPLATE().beginBatch();
    PROMPTS().empty();
    noteFailure();
    TEMPLATE().empty();
    noteFailure();
    listing.free();
    display.showProcessing(true);

    // A catalogue that cannot be emptied is left as it is: records added to it would mix the
    // new catalogue with the old.
    if (summary.failure == error::NoError) listDirectory(listing, directory + "*.tp*", 0);
    if (!listing.empty()) {
        std::int32_t processed = 0;
        display.setProgress(0);
        display.showProgress(true);
        summary.filesListed = listing.count();
        listing.sort([](const DirectoryEntry& a, const DirectoryEntry& b) {
            return a.NAME.value() < b.NAME.value();
        });
        // The files are read ahead on a thread of their own while the lines already read are
        // turned into records here. A path longer than the field is passed over unread, never
        // opened under a cut name that could be another file.
        std::vector<std::string> paths;
        for (const auto& entry : listing) {
            std::string path = directory + std::string(entry.NAME.value());
            paths.push_back(characterCount(path) <= PathWidth ? std::move(path) : std::string());
        }
        TemplateReader reader(templateFile, paths, TemplateOpenMode);
        std::vector<TemplateLine> lines;
        std::size_t index = 0;
        for (const auto& entry : listing) {
            display.setProcessingText(cutToCharacters(entry.NAME.value(), ProcessingWidth));
            const std::string path = decodeLine(paths[index++], PathWidth);
            bool firstLineDone = false;  // the first-line mark
            bool recorded = false;       // the file's TEMPLATE record was stored
            bool opened = false, last = false;
            std::int32_t prompts = 0;
            while (!last) {
                reader.take(lines, opened, last);
                for (const auto& line : lines) {
                    if (!firstLineDone) {
                        recorded = handleFirstLine(line.text, path);
                        firstLineDone = true;
                    } else if (recorded && handleLaterLine(line.text, line.number)) {
                        ++prompts;
                    }
                    // A file whose record could not be stored keeps none of its prompts: they
                    // would belong to a number no template owns.
                }
            }
            if (recorded) {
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
    noteFailure();
    TEMPLATE().endBatch();  // the last batch to end commits both files together
    noteFailure();

    display.setProgress(0);
    display.showProgress(false);
    display.showProcessing(false);
    summary.filesSkipped = summary.filesListed - summary.templatesRecorded;
    return summary;
}

}  // namespace velloran
