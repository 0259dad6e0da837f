#include "cli/export.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "catalogue/catalogue_files.h"
#include "catalogue/tables.h"
#include "catalogue/warnings.h"
#include "cli/html_writer.h"
#include "cli/markdown_writer.h"
#include "cli/places.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/output_file.h"
#include "platform/share_lock.h"
#include "platform/storage/expression.h"
#include "platform/storage/view.h"

namespace velloran::cli {

namespace {

// As for the listings: read only, and let every other opener read and write meanwhile.
constexpr const char* TemplateIdName = "VELLORAN:EXPORTTEMPLATEID";

// Whether a view read up to its end; reports the failure otherwise.
bool readToEnd(const View& view) {
    if (lastError() == error::NoMoreRecords) return true;
    std::fprintf(stderr, "velloran-catalogue: reading %s failed: %s\n", view.file().name().c_str(),
                 errorDescription().c_str());
    return false;
}

// The catalogue's templates by number, read once: each one's file, for the symbol index, which
// meets the templates in no order, and its number of prompts, for the contents. Only numbers,
// file names and counts are kept: the TEMPLATE table is small, and this memory grows with the
// number of templates, never with the number of prompts.
class TemplateTable {
public:
    struct Entry {
        std::int32_t id = 0;
        std::int64_t prompts = 0;
        std::string file;
    };
    // Reads every template, then counts the prompts of each in one pass over PROMPTS. False,
    // with a message on stderr, when a read fails.
    bool load(View& templates, View& prompts);
    // The template numbered `id`, or nullptr when no TEMPLATE record has the number.
    const Entry* find(std::int32_t id) const;

private:
    Entry* entry(std::int32_t id);
    std::vector<Entry> entries_;  // by number
};

const TemplateTable::Entry* TemplateTable::find(std::int32_t id) const {
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), id,
                                     [](const Entry& e, std::int32_t n) { return e.id < n; });
    return it != entries_.end() && it->id == id ? &*it : nullptr;
}

TemplateTable::Entry* TemplateTable::entry(std::int32_t id) {
    return const_cast<Entry*>(std::as_const(*this).find(id));
}

bool TemplateTable::load(View& templates, View& prompts) {
    entries_.clear();
    templates.setOrder(key::TEM_TEMPLATEIDKEY);
    templates.setFilter("");
    templates.open();
    while (templates.next())
        entries_.push_back({TEM.TEMPLATEID, 0, std::string(TEM.TEMPLATEFILE.value())});
    if (!readToEnd(templates)) return false;
    // The key orders the numbers already; sorting again costs next to nothing.
    std::sort(entries_.begin(), entries_.end(),
              [](const Entry& a, const Entry& b) { return a.id < b.id; });
    entries_.shrink_to_fit();
    // The prompts in template order: those of one template come one after another.
    prompts.setOrder(key::PRO_PROMPTFILESYMBOLKEY);
    prompts.setFilter("");
    prompts.open();
    Entry* current = nullptr;
    while (prompts.next()) {
        if (current == nullptr || current->id != PRO.TEMPLATEFILEID)
            current = entry(PRO.TEMPLATEFILEID);
        if (current != nullptr) ++current->prompts;
    }
    return readToEnd(prompts);
}

// Reads the catalogue part by part and hands each record to the writer as it is read, so
// memory stays the same whatever the number of prompts. The contents need each template's
// number of prompts before its section is written: they are counted in one pass first.
class CatalogueReader {
public:
    explicit CatalogueReader(DocumentWriter& writer) : writer_(writer) {
        bindName(TemplateIdName, templateId_);
    }
    ~CatalogueReader() { unbindName(TemplateIdName); }
    CatalogueReader(const CatalogueReader&) = delete;
    CatalogueReader& operator=(const CatalogueReader&) = delete;

    enum class Outcome {
        Written,
        ReadFailed,   // a read failed, or the catalogue changed while it was read (the parts
                      // would disagree); a message is on stderr
        WriteFailed,  // a write to the stream failed: writer.writeError() says why
    };
    // Writes the whole document; stops at the first failure.
    Outcome write(std::string_view date);

private:
    bool contents();
    bool sections();
    bool index();
    // Opens the prompts view on the prompts of one template, in symbol order.
    void openPromptsOf(std::int32_t templateId);
    // Whether a write failed, after which reading on is of no use.
    bool stopped() const { return writer_.writeError() != 0; }

    DocumentWriter& writer_;
    View templates_{TEMPLATE()};
    View prompts_{PROMPTS()};
    TemplateTable table_;
    std::int32_t templateId_ = 0;  // the prompts view's filter operand
    // What each part saw, to check that they saw the same catalogue.
    std::int64_t contentsTemplates_ = 0;
    std::int64_t contentsPrompts_ = 0;
    std::int64_t sectionTemplates_ = 0;
    std::int64_t sectionPrompts_ = 0;
    std::int64_t indexedPrompts_ = 0;  // of catalogued templates
};

CatalogueReader::Outcome CatalogueReader::write(std::string_view date) {
    writer_.begin(date);
    const bool read = table_.load(templates_, prompts_) && contents() && sections() && index();
    if (read) writer_.end();
    if (writer_.writeError() != 0) return Outcome::WriteFailed;
    if (!read) return Outcome::ReadFailed;
    if (contentsTemplates_ != sectionTemplates_ || contentsPrompts_ != sectionPrompts_ ||
        sectionPrompts_ != indexedPrompts_) {
        std::fprintf(stderr, "velloran-catalogue: the catalogue changed while it was exported; "
                             "export it again\n");
        return Outcome::ReadFailed;
    }
    return Outcome::Written;
}

void CatalogueReader::openPromptsOf(std::int32_t templateId) {
    templateId_ = templateId;
    prompts_.setOrder(key::PRO_PROMPTFILESYMBOLKEY);
    prompts_.setFilter(std::string("PRO:TEMPLATEFILEID = ") + TemplateIdName);
    prompts_.open();
}

bool CatalogueReader::contents() {
    templates_.setOrder(key::TEM_TEMPLATEFILEKEY);
    templates_.open();
    while (templates_.next()) {
        const auto* counted = table_.find(TEM.TEMPLATEID);
        TemplateEntry entry{TEM.TEMPLATEID, TEM.TEMPLATEFILE.value(), TEM.TEMPLATENAME.value(),
                            counted != nullptr ? counted->prompts : 0};
        writer_.contentsEntry(entry);
        ++contentsTemplates_;
        contentsPrompts_ += entry.prompts;
        if (stopped()) return false;
    }
    if (!readToEnd(templates_)) return false;
    writer_.contentsEnd(contentsTemplates_, contentsPrompts_);
    return true;
}

bool CatalogueReader::sections() {
    templates_.setOrder(key::TEM_TEMPLATEFILEKEY);
    templates_.open();
    while (templates_.next()) {
        writer_.sectionBegin(
            {TEM.TEMPLATEID, TEM.TEMPLATEFILE.value(), TEM.TEMPLATENAME.value(), 0});
        openPromptsOf(TEM.TEMPLATEID);
        // Its records (and the end after them) in one read, as far as the count goes.
        if (const auto* counted = table_.find(TEM.TEMPLATEID)) {
            prompts_.expect(static_cast<int>(
                std::min<std::int64_t>(counted->prompts + 1, std::numeric_limits<int>::max())));
        }
        while (prompts_.next()) {
            writer_.sectionPrompt({PRO.TEMPLATEFILEID, PRO.LINENUMBER, PRO.PROMPTSYMBOL.value(),
                                   PRO.PROMPTNAME.value(), PRO.PROMPTTYPE.value()});
            ++sectionPrompts_;
            if (stopped()) return false;
        }
        if (!readToEnd(prompts_)) return false;
        writer_.sectionEnd();
        ++sectionTemplates_;
        if (stopped()) return false;
    }
    return readToEnd(templates_);
}

bool CatalogueReader::index() {
    writer_.indexBegin();
    prompts_.setOrder(key::PRO_PROMPTSYMBOLKEY);
    prompts_.setFilter("");
    prompts_.open();
    while (prompts_.next()) {
        const auto* file = table_.find(PRO.TEMPLATEFILEID);
        writer_.indexEntry({PRO.TEMPLATEFILEID, PRO.LINENUMBER, PRO.PROMPTSYMBOL.value(),
                            PRO.PROMPTNAME.value(), PRO.PROMPTTYPE.value()},
                           file != nullptr ? std::string_view(file->file) : std::string_view(),
                           file != nullptr);
        if (file != nullptr) ++indexedPrompts_;
        if (stopped()) return false;
    }
    return readToEnd(prompts_);
}

// Whether `path` names one of the catalogue's data files, which the document must not replace.
bool isDataFile(const std::string& path) {
    for (const KeyedFile* file : {&TEMPLATE(), &PROMPTS()}) {
        if (sameFile(file->name(), path)) return true;
    }
    return false;
}

std::unique_ptr<DocumentWriter> makeWriter(DocumentFormat format, std::FILE* out) {
    if (format == DocumentFormat::Markdown) return std::make_unique<MarkdownWriter>(out);
    return std::make_unique<HtmlWriter>(out);
}

}  // namespace

std::optional<std::string> exportDate() {
    std::tm tm{};
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    if (epoch != nullptr && *epoch != '\0') {
        const char* end = epoch + std::strlen(epoch);
        std::int64_t seconds = 0;
        const auto parsed = std::from_chars(epoch, end, seconds);
        if (parsed.ec != std::errc() || parsed.ptr != end) return std::nullopt;
        const auto instant = static_cast<std::time_t>(seconds);
        if (::gmtime_r(&instant, &tm) == nullptr) return std::nullopt;
    } else {
        const std::time_t now = std::time(nullptr);
        if (::localtime_r(&now, &tm) == nullptr) return std::nullopt;
    }
    char text[32];
    if (std::strftime(text, sizeof text, "%Y-%m-%d", &tm) == 0) return std::nullopt;
    return std::string(text);
}

int exportCommand(const Options& options) {
    const auto date = exportDate();
    if (!date) {
        std::fprintf(stderr,
                     "velloran-catalogue: SOURCE_DATE_EPOCH must be a number of seconds, "
                     "not '%s'\n",
                     std::getenv("SOURCE_DATE_EPOCH"));
        return 1;
    }
    std::int32_t filesOpened = 0;
    openCatalogue(filesOpened, ListingMode);
    OutputFile file("velloran-catalogue: interrupted; the document was not written, ");
    std::FILE* out = stdout;
    std::string error;
    if (options.outputPath) {
        if (isDataFile(*options.outputPath)) error = "it is a data file of the catalogue";
        if (!error.empty() || !file.open(*options.outputPath, error)) {
            std::fprintf(stderr, "velloran-catalogue: cannot write %s: %s\n",
                         options.outputPath->c_str(), error.c_str());
            closeCatalogue(filesOpened);
            return 1;
        }
        out = file.stream();
    } else {
        // Large writes: a document is written row by row.
        std::setvbuf(stdout, nullptr, _IOFBF, 1 << 20);
    }
    CatalogueReader::Outcome outcome = CatalogueReader::Outcome::ReadFailed;
    int writeError = 0;
    // One snapshot of both files for all the passes, as a listing reads: an import that
    // commits meanwhile is seen by the next export, not halfway through this one.
    TEMPLATE().beginBatch();
    if (lastError() != error::NoError) {
        std::fprintf(stderr, "velloran-catalogue: reading %s failed: %s\n",
                     TEMPLATE().name().c_str(), errorDescription().c_str());
    } else {
        const auto writer = makeWriter(options.documentFormat, out);
        CatalogueReader reader(*writer);
        outcome = reader.write(*date);
        writeError = writer->writeError();
    }
    TEMPLATE().endBatch();
    closeCatalogue(filesOpened);
    const std::string target = options.outputPath.value_or("standard output");
    if (outcome == CatalogueReader::Outcome::Written && !options.outputPath &&
        (std::fflush(stdout) != 0 || std::ferror(stdout))) {
        outcome = CatalogueReader::Outcome::WriteFailed;
        writeError = errno != 0 ? errno : EIO;
    }
    if (outcome == CatalogueReader::Outcome::Written && options.outputPath && !file.commit(error)) {
        std::fprintf(stderr, "velloran-catalogue: cannot write %s: %s\n", target.c_str(),
                     error.c_str());
        return 1;
    }
    if (outcome == CatalogueReader::Outcome::WriteFailed) {
        std::fprintf(stderr, "velloran-catalogue: cannot write %s: %s\n", target.c_str(),
                     std::strerror(writeError));
    }
    // A file that was not committed is discarded with `file`: the target stays as it was.
    return outcome == CatalogueReader::Outcome::Written ? 0 : 1;
}

}  // namespace velloran::cli
