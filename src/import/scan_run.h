// The scan run: replaces the whole catalogue with what it reads from the template files
// ("*.tp*") of one directory, showing which file it reads and how far it has come. Where the
// last import's record of the files is sound, only the files changed since are read again and
// only their templates rewritten, with the same outcome as reading them all.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

#include "platform/queue.h"
#include "platform/text/directory.h"
#include "platform/text/text_file.h"

namespace velloran {

// Why a listed file yielded no template record.
enum class SkipReason {
    PathTooLong,   // longer than the TEMPLATEFILE field; passed over unread
    CannotOpen,    // it could not be opened for reading
    Empty,         // it has no first line
    PathRepeated,  // its path repeats, ignoring letter case, one already recorded
    // Its name ends in a blank, which the TEMPLATEFILE field drops: the path it could be stored
    // under names another file. Passed over unread.
    NameEndsInBlank,
};

// The controls of the Read-templates window that the run shows, sets and hides.
class ScanDisplay {
public:
    virtual ~ScanDisplay() = default;
    // Shows or hides the "Processing:" label and the processing text display.
    virtual void showProcessing(bool shown) = 0;
    // Sets the processing text (a file name, cut to 128 characters) and redisplays it.
    virtual void setProcessingText(std::string_view text) = 0;
    virtual void showProgress(bool shown) = 0;
    // Sets the progress bar's value, 0 to 100, and redisplays it.
    virtual void setProgress(int value) = 0;
    // Tells that a listed file (its path, with the whole name as listed) yielded no template
    // record, and why.
    virtual void fileSkipped(std::string_view /*path*/, SkipReason /*reason*/) {}
};

// The display of a run that nobody watches: it shows nothing.
class NoScanDisplay final : public ScanDisplay {
public:
    void showProcessing(bool) override {}
    void setProcessingText(std::string_view) override {}
    void showProgress(bool) override {}
    void setProgress(int) override {}
};

// What a run did, for callers that report it.
struct ScanSummary {
    std::int32_t filesListed = 0;
    std::int32_t templatesRecorded = 0;
    std::int32_t promptsRecorded = 0;
    std::int32_t filesSkipped = 0;  // listed files that yielded no template record
    bool listed = false;            // the directory was listed: the run did not fail before
    // Set when the catalogue could not be emptied or the run's records could not be stored
    // (another program kept the files busy, a damaged file): the old catalogue then stays.
    ErrorCode failure = 0;
    std::string failureText;  // the error description, as the standard warnings give it
    std::string failureCode;  // the driver's own code, for a failure 90
    // Whether the catalogue was written whole (every file read again), or only the templates
    // of the files that changed since the last import.
    bool whole = true;
    std::int32_t filesRead = 0;  // listed files this run read, or tried to open
};

// How a run goes about it.
struct ScanOptions {
    bool whole = false;  // read every file and write the whole catalogue, whatever was recorded
    // Names of files (without directory) known to have changed, such as a watch of the
    // directory reported: they are read again even where their state looks unchanged.
    std::vector<std::string> changedNames;
};

// The template files are opened for reading only; other openers may read them, not write.
inline constexpr std::uint8_t TemplateOpenMode = 0x20;

// Runs the scan over the directory text: a directory ending in '/' (blank for the current
// directory), which may be followed by a prefix of the names to list ("tpl/base" lists the
// "base*.tp*" files of "tpl/"). Each listed file is read and stored under its path, the
// directory followed by its name. The catalogue files must be open. The listing and the
// template file are the calling window's. What the run read is recorded beside the data files
// for the next run.
ScanSummary runScan(std::string_view directoryText, Queue<DirectoryEntry>& listing,
                    TextFile& templateFile, ScanDisplay& display, const ScanOptions& options = {});

}  // namespace velloran
