#include "import/scan_run.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/tables.h"
#include "catalogue/warnings.h"
#include "import/prompt_parser.h"
#include "import/template_reader.h"
#include "platform/error.h"
#include "platform/text/encoding.h"
#include "platform/text/text.h"

namespace velloran {

namespace {

constexpr std::int64_t PathWidth = 255;
constexpr std::int64_t ProcessingWidth = 128;

// Whether the last operation failed for a reason that keeps the run's records from being
// stored. An add that would repeat a unique key's value fails quietly: that record is left out
// and the run goes on.
bool storageFailed() {
    const ErrorCode code = lastError();
    return code != error::NoError && code != error::DuplicateKey;
}

}  // namespace

ScanSummary runScan(std::string_view directoryText, Queue<DirectoryEntry>& listing,
                    TextFile& templateFile, ScanDisplay& display) {
    ScanSummary summary;
    const std::string text(trimTrailing(directoryText));
    // The text is the listing's directory followed by a prefix of the names to list (empty when
    // it ends in '/'); each listed file lies in that directory, whatever the prefix.
    const std::string directory(directoryPart(text));

    // The first storage failure gives up the whole run: both batches are abandoned, so the old
    // catalogue stays in both files exactly as it was, and no more files are read.
    auto noteFailure = [&summary] {
        if (!storageFailed() || summary.failure != error::NoError) return;
        summary.failure = lastError();
        summary.failureText = errorDescription();
        summary.failureCode = driverErrorCode();
        PROMPTS().abandonBatch();
        TEMPLATE().abandonBatch();
    };
    auto failed = [&summary] { return summary.failure != error::NoError; };
    PROMPTS().beginBatch();
    noteFailure();
    TEMPLATE().beginBatch();
    noteFailure();
    if (!failed()) PROMPTS().empty();
    noteFailure();
    if (!failed()) TEMPLATE().empty();
    noteFailure();
    summary.listed = !failed();  // the directory is listed once the catalogue is emptied
    listing.free();
    display.showProcessing(true);

    if (!failed()) listDirectory(listing, text + "*.tp*", 0);
    if (!listing.empty()) {
        std::int32_t processed = 0;
        display.setProgress(0);
        display.showProgress(true);
        summary.filesListed = listing.count();
        listing.sort([](const DirectoryEntry& a, const DirectoryEntry& b) {
            return a.NAME.value() < b.NAME.value();
        });
        // The files are read ahead on a thread of their own while the lines already read are
        // turned into records here. A path longer than the field, or a name that ends in a
        // blank (which the field drops), is passed over unread, never opened under a cut name
        // that could be another file.
        std::vector<std::string> paths;
        std::vector<std::optional<SkipReason>> passedOver;  // per entry: why it is left unread
        for (const auto& entry : listing) {
            std::string path = directory + std::string(entry.NAME.value());
            std::optional<SkipReason> why;
            if (entry.trailingBlanks > 0) why = SkipReason::NameEndsInBlank;
            else if (characterCount(path) > PathWidth) why = SkipReason::PathTooLong;
            paths.push_back(why ? std::string() : std::move(path));
            passedOver.push_back(why);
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
            setError(error::NoError);
            while (!last && !failed()) {
                reader.take(lines, opened, last);
                for (const auto& line : lines) {
                    if (!firstLineDone) {
                        recorded = handleFirstLine(line.text, path);
                        firstLineDone = true;
                        if (!recorded) noteFailure();
                    } else if (recorded) {
                        if (handleLaterLine(line.text, line.number)) ++prompts;
                        else noteFailure();
                    }
                    // A file whose record could not be stored keeps none of its prompts: they
                    // would belong to a number no template owns.
                    if (failed()) break;
                }
            }
            if (failed()) break;
            if (recorded) {
                ++summary.templatesRecorded;
                summary.promptsRecorded += prompts;
            } else {
                ++summary.filesSkipped;
                const std::optional<SkipReason> unread = passedOver[index - 1];
                display.fileSkipped(
                    directory + std::string(entry.NAME.value()) +
                        std::string(static_cast<std::size_t>(entry.trailingBlanks), ' '),
                    unread           ? *unread
                    : !opened        ? SkipReason::CannotOpen
                    : !firstLineDone ? SkipReason::Empty
                                     : SkipReason::PathRepeated);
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
    if (failed()) {
        // Nothing of the run was stored.
        summary.templatesRecorded = 0;
        summary.promptsRecorded = 0;
    }

    display.setProgress(0);
    display.showProgress(false);
    display.showProcessing(false);
    return summary;
}

}  // namespace velloran
