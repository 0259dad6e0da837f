#include "import/scan_run.h"

#include <cmath>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "catalogue/import_record.h"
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
// A file whose time of change lies this close to the start of the import that recorded it
// may have changed again within the same tick of the file system's clock, unseen by its
// times: it is read again by the next import, whatever its state says. File times come from
// a clock that lags the wall clock by up to one tick of the kernel (10 ms at the least rate);
// a file system that keeps whole seconds only (its times have no fraction) rounds them down
// further, by up to two seconds.
constexpr std::int64_t Second = 1'000'000'000;
constexpr std::int64_t RacyNanoseconds = 20'000'000;
constexpr std::int64_t RacyWholeSeconds = 2 * Second;

bool racy(const FileState& state, std::int64_t recordStarted) {
    const bool wholeSeconds = state.modified % Second == 0 && state.changed % Second == 0;
    return std::max(state.modified, state.changed) +
               (wholeSeconds ? RacyWholeSeconds : RacyNanoseconds) >
           recordStarted;
}
// Templates read again are written under numbers from here on first, beyond any number a
// catalogue can reach, and renumbered once every number is known.
constexpr std::int32_t ParkedNumbers = std::int32_t{1} << 30;
// A record rewritten in place (deleted, or renumbered with its keys) costs about this many
// times a record that a whole import adds before it builds its keys.
constexpr std::int64_t ChangedRecordCost = 3;

constexpr int TemplateIdField = 0;  // TEM:TEMPLATEID and PRO:TEMPLATEFILEID

// Whether the last operation failed for a reason that keeps the run's records from being
// stored. An add that would repeat a unique key's value fails quietly: that record is left out
// and the run goes on.
bool storageFailed() {
    const ErrorCode code = lastError();
    return code != error::NoError && code != error::DuplicateKey;
}

SkipReason skipReasonOf(FileOutcome outcome) {
    switch (outcome) {
    case FileOutcome::PathTooLong: return SkipReason::PathTooLong;
    case FileOutcome::CannotOpen: return SkipReason::CannotOpen;
    case FileOutcome::NameEndsInBlank: return SkipReason::NameEndsInBlank;
    case FileOutcome::PathRepeated: return SkipReason::PathRepeated;
    case FileOutcome::Empty:
    case FileOutcome::Recorded: break;
    }
    return SkipReason::Empty;
}

// A name with its ASCII letters in lower case, as the keys compare paths.
std::string foldedName(std::string_view name) {
    std::string out(name);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string listedName(const DirectoryEntry& entry) {
    return std::string(entry.NAME.value()) +
           std::string(static_cast<std::size_t>(entry.trailingBlanks), ' ');
}

// One run: its listing, the failure that gives it up, and what it records of each file.
class Run {
public:
    Run(std::string_view directoryText, Queue<DirectoryEntry>& listing, TextFile& templateFile,
        ScanDisplay& display, const ScanOptions& options)
        : text_(trimTrailing(directoryText)), directory_(directoryPart(text_)), listing_(listing),
          templateFile_(templateFile), display_(display), options_(options) {}

    ScanSummary run();

private:
    enum class Applied { Done, Whole, Failed };

    // The first storage failure gives up the whole run: both batches are abandoned, so the old
    // catalogue stays in both files exactly as it was, and no more files are read.
    void noteFailure() {
        if (!storageFailed() || failed()) return;
        summary_.failure = lastError();
        summary_.failureText = errorDescription();
        summary_.failureCode = driverErrorCode();
        PROMPTS().abandonBatch();
        TEMPLATE().abandonBatch();
    }
    bool failed() const { return summary_.failure != error::NoError; }

    // Why a listed file is passed over unread: a path longer than the field, or a name that
    // ends in a blank (which the field drops), is never opened under a cut name that could be
    // another file.
    std::optional<FileOutcome> passedOver(const DirectoryEntry& entry) const {
        if (entry.trailingBlanks > 0) return FileOutcome::NameEndsInBlank;
        if (characterCount(directory_ + std::string(entry.NAME.value())) > PathWidth)
            return FileOutcome::PathTooLong;
        return std::nullopt;
    }
    std::string storedPath(const DirectoryEntry& entry) const {
        return decodeLine(directory_ + std::string(entry.NAME.value()), PathWidth);
    }

    // Reads the files of `entries` (indexes into the listing) in order and stores each one's
    // records, under the next free number or, with `parked`, under parked numbers in turn.
    // Fills `files_` for each; false when the run failed.
    bool readFiles(const std::vector<std::size_t>& entries, bool parked);
    void wholeRun();
    Applied applyChanges(const ImportRecord& record);
    void showProgress(std::size_t done) {
        const double share = static_cast<double>(done) / static_cast<double>(listed_.size());
        display_.setProgress(static_cast<int>(std::lround(share * 100)));
    }
    void writeRecord(std::int64_t started);

    std::string text_;
    std::string directory_;
    Queue<DirectoryEntry>& listing_;
    TextFile& templateFile_;
    ScanDisplay& display_;
    const ScanOptions& options_;
    ScanSummary summary_;
    std::vector<const DirectoryEntry*> listed_;  // the listing, sorted
    std::vector<RecordedFile> files_;            // what became of each listed file
};

bool Run::readFiles(const std::vector<std::size_t>& entries, bool parked) {
    std::vector<std::string> paths;
    for (std::size_t i : entries) {
        const auto* entry = listed_[i];
        paths.push_back(passedOver(*entry) ? std::string()
                                           : directory_ + std::string(entry->NAME.value()));
    }
    TemplateReader reader(templateFile_, paths, TemplateOpenMode);
    std::vector<TemplateLine> lines;
    std::int32_t parkedNumber = ParkedNumbers;
    for (std::size_t at = 0; at < entries.size(); ++at) {
        const std::size_t i = entries[at];
        const auto* entry = listed_[i];
        auto& file = files_[i];
        display_.setProcessingText(cutToCharacters(entry->NAME.value(), ProcessingWidth));
        const std::string path = storedPath(*entry);
        bool firstLineDone = false;  // the first-line mark
        bool recorded = false;       // the file's TEMPLATE record was stored
        bool opened = false, last = false;
        std::int64_t prompts = 0;
        setError(error::NoError);
        while (!last && !failed()) {
            reader.take(lines, opened, last);
            for (const auto& line : lines) {
                if (!firstLineDone) {
                    recorded = parked ? handleFirstLine(line.text, path, parkedNumber)
                                      : handleFirstLine(line.text, path);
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
        if (failed()) return false;
        if (!paths[at].empty()) ++summary_.filesRead;
        const auto unread = passedOver(*entry);
        file.outcome = recorded         ? FileOutcome::Recorded
                       : unread         ? *unread
                       : !opened        ? FileOutcome::CannotOpen
                       : !firstLineDone ? FileOutcome::Empty
                                        : FileOutcome::PathRepeated;
        file.templateId = recorded ? TEM.TEMPLATEID : 0;
        file.prompts = prompts;
        if (recorded && parked) ++parkedNumber;
        if (!parked) {
            if (!recorded)
                display_.fileSkipped(directory_ + listedName(*entry), skipReasonOf(file.outcome));
            showProgress(i + 1);
        }
    }
    return true;
}

void Run::wholeRun() {
    PROMPTS().empty();
    noteFailure();
    if (!failed()) TEMPLATE().empty();
    noteFailure();
    if (failed()) return;
    std::vector<std::size_t> all(listed_.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    readFiles(all, false);
}

Run::Applied Run::applyChanges(const ImportRecord& record) {
    // The record holds only for the catalogue as that import stored it, from this directory.
    if (record.directory != text_) return Applied::Whole;
    const auto prompts = PROMPTS().stamp();
    const auto templates = TEMPLATE().stamp();
    if (!prompts || !templates || !prompts->ours || !templates->ours ||
        *prompts != record.prompts || *templates != record.templates) {
        return Applied::Whole;
    }

    // Which listed files are read again, and what each one's old template was.
    std::unordered_map<std::string_view, std::size_t> old;  // listed name → record entry
    std::int64_t oldPrompts = 0, listedBytes = 0, rereadBytes = 0;
    // Paths that repeat each other but for letter case: which of them is stored depends on
    // all of them, so all are read again whenever one of them is.
    std::unordered_map<std::string, int> oldFolded, newFolded;
    for (std::size_t i = 0; i < record.files.size(); ++i) {
        const auto& f = record.files[i];
        if (!old.emplace(f.name, i).second) return Applied::Whole;
        oldPrompts += f.prompts;
        ++oldFolded[foldedName(f.name)];
    }
    std::vector<std::string> folded(listed_.size());
    for (std::size_t i = 0; i < listed_.size(); ++i) {
        folded[i] = foldedName(listedName(*listed_[i]));
        ++newFolded[folded[i]];
    }
    auto repeated = [&](const std::string& key) {
        const auto o = oldFolded.find(key);
        return newFolded[key] > 1 || (o != oldFolded.end() && o->second > 1);
    };
    const std::unordered_set<std::string_view> named(options_.changedNames.begin(),
                                                     options_.changedNames.end());
    std::vector<std::optional<std::size_t>> keptFrom(listed_.size());  // kept: its old entry
    std::vector<bool> oldStays(record.files.size(), false);
    std::vector<std::size_t> reread;
    for (std::size_t i = 0; i < listed_.size(); ++i) {
        const auto& entry = *listed_[i];
        const std::string name = listedName(entry);
        listedBytes += entry.state.size;
        const auto found = old.find(name);
        bool kept = false;
        if (found != old.end() && !repeated(folded[i])) {
            const auto& f = record.files[found->second];
            switch (f.outcome) {
            case FileOutcome::PathTooLong:
            case FileOutcome::NameEndsInBlank: kept = true; break;  // the name decides
            case FileOutcome::Recorded:
            case FileOutcome::Empty:
                kept = f.state == entry.state && !racy(f.state, record.started) &&
                       !named.contains(entry.NAME.value());
                break;
            case FileOutcome::CannotOpen:  // tried again: the reason may have passed
            case FileOutcome::PathRepeated: break;
            }
        }
        if (kept) {
            keptFrom[i] = found->second;
            oldStays[found->second] = true;
        } else {
            reread.push_back(i);
            rereadBytes += entry.state.size;
        }
    }

    // The templates that go (removed, or read again), and those kept that take a new number.
    std::int64_t removedPrompts = 0, movedPrompts = 0;
    for (std::size_t i = 0; i < record.files.size(); ++i) {
        if (!oldStays[i]) removedPrompts += record.files[i].prompts;
    }
    {
        std::int32_t next = 1;
        for (std::size_t i = 0; i < listed_.size(); ++i) {
            if (keptFrom[i]) {
                const auto& f = record.files[*keptFrom[i]];
                if (f.outcome != FileOutcome::Recorded) continue;
                if (f.templateId != next) movedPrompts += f.prompts;
                ++next;
            } else {
                // A file read again is taken to fare as it did; a new one, to make a template
                // when it is not empty.
                const auto found = old.find(listedName(*listed_[i]));
                if (found != old.end()
                        ? record.files[found->second].outcome == FileOutcome::Recorded
                        : listed_[i]->state.size > 0) {
                    ++next;
                }
            }
        }
    }
    const std::int64_t newPrompts =
        listedBytes > 0 ? static_cast<std::int64_t>(static_cast<double>(rereadBytes) /
                                                    static_cast<double>(listedBytes) *
                                                    static_cast<double>(oldPrompts))
                        : 0;
    if (ChangedRecordCost * (removedPrompts + movedPrompts + newPrompts) > oldPrompts + 1 ||
        2 * rereadBytes > listedBytes) {
        return Applied::Whole;
    }

    // The catalogue must hold exactly the templates recorded, under their numbers and paths.
    {
        std::size_t at = 0;
        auto nextRecorded = [&]() -> const RecordedFile* {
            while (at < record.files.size() && record.files[at].outcome != FileOutcome::Recorded) {
                ++at;
            }
            return at < record.files.size() ? &record.files[at++] : nullptr;
        };
        TEMPLATE().setOrder(key::TEM_TEMPLATEIDKEY);
        while (TEMPLATE().next()) {
            const auto* f = nextRecorded();
            if (f == nullptr || f->templateId != TEM.TEMPLATEID ||
                TEM.TEMPLATEFILE.value() !=
                    std::string_view(decodeLine(directory_ + f->name, PathWidth))) {
                return Applied::Whole;
            }
        }
        if (lastError() != error::NoError && lastError() != error::NoMoreRecords) {
            noteFailure();
            return failed() ? Applied::Failed : Applied::Whole;
        }
        if (nextRecorded() != nullptr) return Applied::Whole;
    }

    // Remove the templates that go, checking each against the record.
    for (std::size_t i = 0; i < record.files.size(); ++i) {
        const auto& f = record.files[i];
        if (oldStays[i] || f.outcome != FileOutcome::Recorded) continue;
        const auto removed = PROMPTS().removeWhere(TemplateIdField, f.templateId);
        noteFailure();
        if (failed()) return Applied::Failed;
        const auto removedTemplates = TEMPLATE().removeWhere(TemplateIdField, f.templateId);
        noteFailure();
        if (failed()) return Applied::Failed;
        if (removed != f.prompts || removedTemplates != 1) return Applied::Whole;
    }

    // Read the changed files, their templates under parked numbers.
    for (std::size_t i = 0; i < listed_.size(); ++i) {
        files_[i].name = listedName(*listed_[i]);
        files_[i].state = listed_[i]->state;
        if (keptFrom[i]) {
            const auto& f = record.files[*keptFrom[i]];
            files_[i].outcome = f.outcome;
            files_[i].templateId = f.templateId;
            files_[i].prompts = f.prompts;
        }
    }
    if (!readFiles(reread, true)) return Applied::Failed;
    for (std::size_t i : reread) {
        // A path that repeats another's is left out as a whole run leaves it out only when the
        // other is one read before it in this run.
        if (files_[i].outcome != FileOutcome::PathRepeated) continue;
        bool before = false;
        for (std::size_t j = 0; j < i && !before; ++j) {
            before = !keptFrom[j] && folded[j] == folded[i] &&
                     files_[j].outcome == FileOutcome::Recorded;
        }
        if (!before) return Applied::Whole;
    }

    // Number the templates as a whole run would, and move each to its number: first those
    // that rise, from the highest down, then those that fall, from the lowest up, so that a
    // number is always free when a template takes it; the parked ones last.
    std::vector<std::int32_t> number(listed_.size(), 0);
    {
        std::int32_t next = 1;
        for (std::size_t i = 0; i < listed_.size(); ++i) {
            if (files_[i].outcome == FileOutcome::Recorded) number[i] = next++;
        }
    }
    auto move = [&](std::size_t i) {
        auto& file = files_[i];
        const std::int32_t from = file.templateId, to = number[i];
        if (from == to) return true;
        const auto movedTemplates =
            TEMPLATE().renumber(TemplateIdField, from, to, templateRowId(to) - templateRowId(from));
        noteFailure();
        if (failed()) return false;
        const auto moved = PROMPTS().renumber(TemplateIdField, from, to, promptRowShift(from, to));
        noteFailure();
        if (failed() || movedTemplates != 1 || moved != file.prompts) return false;
        file.templateId = to;
        return true;
    };
    for (std::size_t i = listed_.size(); i-- > 0;) {
        if (keptFrom[i] && files_[i].outcome == FileOutcome::Recorded &&
            number[i] > files_[i].templateId && !move(i)) {
            return failed() ? Applied::Failed : Applied::Whole;
        }
    }
    for (std::size_t i = 0; i < listed_.size(); ++i) {
        if (keptFrom[i] && files_[i].outcome == FileOutcome::Recorded &&
            number[i] < files_[i].templateId && !move(i)) {
            return failed() ? Applied::Failed : Applied::Whole;
        }
    }
    for (std::size_t i : reread) {
        if (files_[i].outcome == FileOutcome::Recorded && !move(i))
            return failed() ? Applied::Failed : Applied::Whole;
    }
    return Applied::Done;
}

void Run::writeRecord(std::int64_t started) {
    const std::string path = importRecordPath();
    ImportRecord record;
    record.directory = text_;
    record.started = started;
    const auto prompts = PROMPTS().stamp();
    const auto templates = TEMPLATE().stamp();
    record.files = std::move(files_);
    // A record that cannot be tied to the files as stored must not stay behind for them.
    if (!prompts || !templates || !prompts->ours || !templates->ours) {
        removeImportRecord(path);
        return;
    }
    record.prompts = *prompts;
    record.templates = *templates;
    if (!writeImportRecord(path, record)) removeImportRecord(path);
}

ScanSummary Run::run() {
    const std::int64_t started = wallClockNanoseconds();
    PROMPTS().beginBatch();
    noteFailure();
    TEMPLATE().beginBatch();
    noteFailure();
    summary_.listed = !failed();  // the directory is listed once the batches have begun
    listing_.free();
    display_.showProcessing(true);

    if (!failed()) listDirectory(listing_, text_ + "*.tp*", 0);
    setError(error::NoError);
    listing_.sort([](const DirectoryEntry& a, const DirectoryEntry& b) {
        return a.NAME.value() < b.NAME.value();
    });
    for (const auto& entry : listing_) listed_.push_back(&entry);
    files_.assign(listed_.size(), RecordedFile{});
    summary_.filesListed = static_cast<std::int32_t>(listed_.size());
    if (!listed_.empty()) {
        display_.setProgress(0);
        display_.showProgress(true);
    }

    bool whole = true;
    if (!failed() && !options_.whole) {
        if (const auto record = readImportRecord(importRecordPath())) {
            const Applied applied = applyChanges(*record);
            if (applied == Applied::Done) {
                whole = false;
            } else if (applied == Applied::Whole && !failed()) {
                // Anything written so far goes with the emptying.
                files_.assign(listed_.size(), RecordedFile{});
                summary_.filesRead = 0;
            }
        }
    }
    if (whole && !failed()) wholeRun();
    summary_.whole = whole;
    if (!failed()) {
        for (std::size_t i = 0; i < files_.size(); ++i) {
            auto& file = files_[i];
            file.name = listedName(*listed_[i]);
            file.state = listed_[i]->state;
            if (file.outcome == FileOutcome::Recorded) {
                ++summary_.templatesRecorded;
                summary_.promptsRecorded += static_cast<std::int32_t>(file.prompts);
            } else {
                ++summary_.filesSkipped;
                if (!whole)
                    display_.fileSkipped(directory_ + file.name, skipReasonOf(file.outcome));
            }
        }
        if (!whole && !listed_.empty()) display_.setProgress(100);
    }
    listing_.free();
    PROMPTS().endBatch();
    noteFailure();
    TEMPLATE().endBatch();  // the last batch to end commits both files together
    noteFailure();
    if (failed()) {
        // Nothing of the run was stored.
        summary_.templatesRecorded = 0;
        summary_.promptsRecorded = 0;
    } else {
        writeRecord(started);
    }

    display_.setProgress(0);
    display_.showProgress(false);
    display_.showProcessing(false);
    return summary_;
}

}  // namespace

ScanSummary runScan(std::string_view directoryText, Queue<DirectoryEntry>& listing,
                    TextFile& templateFile, ScanDisplay& display, const ScanOptions& options) {
    Run run(directoryText, listing, templateFile, display, options);
    return run.run();
}

}  // namespace velloran
