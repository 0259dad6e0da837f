// What the last import recorded of the template files it read: a derived file beside the data
// files, tied to their stamps, from which the next import tells which files changed since.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/storage/keyed_file.h"
#include "platform/text/directory.h"

namespace velloran {

inline constexpr const char* ImportRecordFileName = "IMPORT.record";

// What became of a listed file.
enum class FileOutcome : char {
    Recorded = 'R',         // it made a TEMPLATE record
    Empty = 'E',            // it has no first line
    CannotOpen = 'O',       // it could not be opened for reading
    PathTooLong = 'L',      // passed over unread
    NameEndsInBlank = 'B',  // passed over unread
    PathRepeated = 'P',     // its path repeats another's, ignoring letter case
};

struct RecordedFile {
    std::string name;  // as listed, trailing blanks included
    FileState state;   // as the import's listing found it
    FileOutcome outcome = FileOutcome::Empty;
    std::int32_t templateId = 0;  // for a recorded file
    std::int64_t prompts = 0;     // its PROMPTS records
};

struct ImportRecord {
    std::string directory;             // the directory text imported, trailing blanks dropped
    std::int64_t started = 0;          // the wall clock when the import began, in nanoseconds
    DataFileStamp prompts, templates;  // the data files once the import was stored
    std::vector<RecordedFile> files;   // in the order the import read them
};

// The record file in the working directory.
std::string importRecordPath();
// The record in the file; nullopt when it is missing, of another layout, or damaged (its
// check sum, counts or numbers do not hold).
std::optional<ImportRecord> readImportRecord(const std::string& path);
// Replaces the file with the record; false when it could not be written.
bool writeImportRecord(const std::string& path, const ImportRecord& record);
// Removes the file; false when it stays.
bool removeImportRecord(const std::string& path);

}  // namespace velloran
