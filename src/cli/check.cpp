#include "cli/check.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "catalogue/catalogue_files.h"
#include "catalogue/tables.h"
#include "catalogue/warnings.h"
#include "cli/findings.h"
#include "cli/places.h"
#include "platform/error.h"
#include "platform/storage/view.h"
#include "platform/text/text.h"

namespace velloran::cli {

namespace {

// A prompt's own copy of its fields, needed because the next record read overwrites the shared PRO
// buffer.
struct Prompt {
    std::int32_t templateId = 0;
    std::int32_t line = 0;
    std::string symbol, name, type;
};

// The view's next() returns false both at the end and on an error; the current error tells which.
// Call it after the reading loop.
bool readToEnd(const View& view) {
    if (lastError() == error::NoMoreRecords) return true;
    std::fprintf(stderr, "velloran-catalogue: reading %s failed: %s\n", view.file().name().c_str(),
                 errorDescription().c_str());
    return false;
}

class Checker {
public:
    explicit Checker(Format format)
        : writer_(stdout, format,
                  {"CHECK", "TEMPLATEFILEID", "TEMPLATEFILE", "LINENUMBER", "PROMPTSYMBOL",
                   "PROMPTNAME", "PROMPTTYPE"}) {}

    // The template files by number: the TEMPLATE table is small, and only its numbers and
    // paths are kept.
    bool loadTemplates() {
        View view(TEMPLATE());
        view.setOrder(key::TEM_TEMPLATEIDKEY);
        view.open();
        while (view.next())
            files_.push_back({TEM.TEMPLATEID, std::string(TEM.TEMPLATEFILE.value())});
        // Pairs sort by number first, the order the binary search in report() relies on.
        std::sort(files_.begin(), files_.end());
        return readToEnd(view);
    }

    // One pass in symbol order; only the prompts of one symbol are held at a time.
    bool checkPrompts() {
        writer_.begin();
        View view(PROMPTS());
        view.setOrder(key::PRO_PROMPTSYMBOLKEY);
        view.open();
        while (view.next()) {
            // Case is ignored, so "Name" and "NAME" belong to one group. The empty test guards
            // front() on the first record.
            if (!group_.empty() &&
                compareNoCase(group_.front().symbol, PRO.PROMPTSYMBOL.value()) != 0)
                flush();
            group_.push_back(
                {PRO.TEMPLATEFILEID, PRO.LINENUMBER, std::string(PRO.PROMPTSYMBOL.value()),
                 std::string(PRO.PROMPTNAME.value()), std::string(PRO.PROMPTTYPE.value())});
        }
        // The last group has no following symbol to end it. With no prompts at all this does
        // nothing.
        flush();
        return readToEnd(view) && writer_.finish();
    }

    bool found() const { return writer_.rows() > 0; }

private:
    void report(const char* check, const Prompt& p) {
        const auto file = std::lower_bound(files_.begin(), files_.end(),
                                           std::pair<std::int32_t, std::string>{p.templateId, ""});
        // Keeps its default value when no template has the prompt's number, so the finding is
        // still written, without a path.
        Finding path;
        if (file != files_.end() && file->first == p.templateId) path = file->second;
        writer_.write({std::string(check), std::int64_t{p.templateId}, path, std::int64_t{p.line},
                       p.symbol, p.name, p.type});
    }

    // One prompt can give up to three rows. Types are compared with the first prompt's, ignoring
    // case; if one differs, the whole group is reported, as all of its prompts are in question.
    void flush() {
        const bool typesDiffer = std::any_of(group_.begin(), group_.end(), [&](const Prompt& p) {
            return compareNoCase(p.type, group_.front().type) != 0;
        });
        const auto symbolWidth = PRO.PROMPTSYMBOL.width();
        const auto nameWidth = PRO.PROMPTNAME.width();
        for (const auto& p : group_) {
            if (typesDiffer) report("types-differ", p);
            // A full field is the only trace a cut leaves: at width 128, a symbol of 128
            // characters is reported and one of 127 is not.
            if (characterCount(p.symbol) >= symbolWidth) report("symbol-cut", p);
            if (characterCount(p.name) >= nameWidth) report("text-cut", p);
        }
        group_.clear();
    }

    FindingWriter writer_;
    std::vector<std::pair<std::int32_t, std::string>> files_;
    std::vector<Prompt> group_;
};

}  // namespace

int checkCommand(const Options& options) {
    std::int32_t filesOpened = 0;
    openCatalogue(filesOpened, ListingMode);
    Checker checker(options.format);
    PROMPTS().beginBatch();
    const bool ok = checker.loadTemplates() && checker.checkPrompts();
    PROMPTS().endBatch();
    closeCatalogue(filesOpened);
    if (!ok) return Trouble;
    return checker.found() ? SomethingFound : NothingFound;
}

}  // namespace velloran::cli
