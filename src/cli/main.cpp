// velloran-catalogue: imports a directory of template files into the catalogue of the current
// directory, lists the catalogue in the orders the browse window offers, and exports it as a
// document.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue/catalogue_files.h"
#include "catalogue/tables.h"
#include "catalogue/warnings.h"
#include "cli/check.h"
#include "cli/diff.h"
#include "cli/document.h"
#include "cli/export.h"
#include "cli/findings.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/places.h"
#include "cli/search.h"
#include "cli/terminal.h"
#include "cli/watch.h"
#include "import/scan_run.h"
#include "lsp/server.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/share_lock.h"
#include "platform/storage/expression.h"
#include "platform/storage/view.h"

namespace velloran::cli {

namespace {

// Listing reads only and lets every other opener read and write meanwhile.
constexpr const char* TemplateIdName = "VELLORAN:TEMPLATEID";

// The import of the directory text `directory` (as scanPrefix gives it) into the catalogue of
// the working directory: what the import command and the language server run. Only the files
// that changed since the last import are read, unless `scan` says otherwise.
ScanSummary importDirectory(const std::string& directory, ScanDisplay& display,
                            const ScanOptions& scan = {}) {
    std::int32_t filesOpened = 0;
    openCatalogue(filesOpened);
    Queue<DirectoryEntry> listing;
    TextFile templateFile;
    const ScanSummary summary = runScan(directory, listing, templateFile, display, scan);
    closeCatalogue(filesOpened);
    return summary;
}

ImportOutcome importOnce(const Options& options,
                         const std::vector<std::string>& changedNames = {}) {
    std::string error;
    const auto directory = scanPrefix(options.templateDir, error);
    if (!directory) {
        std::fprintf(stderr, "velloran-catalogue: %s\n", error.c_str());
        return ImportOutcome::Failed;
    }
    TerminalProgress progress(options.quiet);
    ScanOptions scan;
    scan.whole = options.full;
    scan.changedNames = changedNames;
    const ScanSummary summary = importDirectory(*directory, progress, scan);
    // A run that failed before it listed the directory has nothing to count; a quiet run that
    // was stored says nothing.
    const bool stored = summary.failure == error::NoError;
    if (summary.listed && (!options.quiet || !stored)) {
        const std::string counts =
            counted(summary.filesListed, "file", "files") + " listed, " +
            counted(summary.templatesRecorded, "template", "templates") + " recorded, " +
            counted(summary.promptsRecorded, "prompt", "prompts") + " recorded, " +
            counted(summary.filesSkipped, "file", "files") + " skipped";
        std::fprintf(stderr, "velloran-catalogue: %s\n", counts.c_str());
    }
    if (!stored) {
        std::fprintf(stderr,
                     "velloran-catalogue: the import was not stored, the old catalogue stays: %s\n",
                     summary.failureText.c_str());
        return mayPassByItself(summary.failure, summary.failureCode) ? ImportOutcome::MayPass
                                                                     : ImportOutcome::Failed;
    }
    if (summary.filesListed == 0 && !options.quiet) {
        std::fprintf(stderr,
                     "velloran-catalogue: warning: %s holds no template files (*.tp*); the "
                     "catalogue is empty now\n",
                     printable(options.templateDir).c_str());
    }
    return ImportOutcome::Stored;
}

// An import; with --watch, one at the start and one after each change to the template files.
int importCommand(const Options& options) {
    if (!options.watch) return importOnce(options) == ImportOutcome::Stored ? 0 : 1;
    std::string error;
    if (!scanPrefix(options.templateDir, error)) {
        std::fprintf(stderr, "velloran-catalogue: %s\n", error.c_str());
        return 1;
    }
    return watchImports(options.templateDir, [&options](const std::vector<std::string>& changed) {
        return importOnce(options, changed);
    });
}

int lspCommand(const Options& options) {
    lsp::ServerSetup setup;
    setup.catalogueGiven = options.workDir.has_value();
    setup.version = VELLORAN_VERSION;
    setup.import = [](const std::string& templateDir) {
        lsp::ImportReport report;
        std::string error;
        const auto directory = scanPrefix(templateDir, error);
        if (!directory) {
            report.failure = error;
            return report;
        }
        NoScanDisplay display;
        const ScanSummary summary = importDirectory(*directory, display);
        report.stored = summary.failure == error::NoError;
        report.failure = summary.failureText;
        return report;
    };
    return lsp::runLanguageServer(setup);
}

// Writes every record of a view, with the fields given, in the view's order.
bool writeView(View& view, RecordWriter& writer, const std::vector<BoundField>& buffer,
               const std::vector<int>& fields) {
    // The view must be open already, and buffer must belong to the table it reads. The values are
    // taken from the buffer anew after next(), while the vector itself is reused from record to
    // record.
    writer.begin();
    std::vector<FieldValue> values(fields.size());
    while (view.next()) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            // A field is a position in the buffer, so {0, 1, 2} writes the first three fields in
            // that order. It must match the order of the column names given to the writer.
            values[i] = fieldValue(buffer[static_cast<std::size_t>(fields[i])]);
        }
        writer.write(values);
    }
    // next() returns false at the end of the view and on a read error alike; only the error code
    // tells them apart. It is tested before finish(), so a broken read is not reported as a
    // complete listing.
    if (lastError() != error::NoMoreRecords) {
        std::fprintf(stderr, "velloran-catalogue: %s: reading failed: %s\n",
                     absolutePath(view.file().name()).c_str(), errorDescription().c_str());
        return false;
    }
    if (!writer.finish()) {
        std::fprintf(stderr,
                     "velloran-catalogue: cannot write the listing to standard output: %s\n",
                     std::strerror(errno));
        return false;
    }
    return true;
}

// Lists the templates in file order. The order is set before the view opens, and view, batch and
// catalogue are then closed in the reverse of the order they were opened in, also when writing
// failed.
int templatesCommand(const Options& options) {
    std::int32_t filesOpened = 0;
    openCatalogue(filesOpened, ListingMode);
    View view(TEMPLATE());
    view.setOrder(key::TEM_TEMPLATEFILEKEY);
    TEMPLATE().beginBatch();
    view.open();
    RecordWriter writer(stdout, options.format, {"TEMPLATEID", "TEMPLATEFILE", "TEMPLATENAME"});
    const bool ok = writeView(view, writer, TEMPLATE().buffer(), {0, 1, 2});
    view.close();
    TEMPLATE().endBatch();
    closeCatalogue(filesOpened);
    return ok ? 0 : 1;
}

// Works like templatesCommand, with the order chosen by --order and an optional filter on one
// template.
int promptsCommand(const Options& options) {
    std::int32_t filesOpened = 0;
    openCatalogue(filesOpened, ListingMode);
    std::int32_t templateId = options.templateId.value_or(0);
    // The filter text refers to the number by this name, so the name is bound before the view
    // opens and unbound only after it closes.
    bindName(TemplateIdName, templateId);
    View view(PROMPTS());
    view.setOrder(options.order);
    // Tests whether the option was given, not its value: --template 0 filters on 0, while the 0
    // that value_or supplies without the option is never used in a filter.
    if (options.templateId) view.setFilter(std::string("PRO:TEMPLATEFILEID = ") + TemplateIdName);
    PROMPTS().beginBatch();
    view.open();
    RecordWriter writer(
        stdout, options.format,
        {"TEMPLATEFILEID", "LINENUMBER", "PROMPTSYMBOL", "PROMPTNAME", "PROMPTTYPE"});
    const bool ok = writeView(view, writer, PROMPTS().buffer(), {0, 1, 2, 3, 4});
    view.close();
    PROMPTS().endBatch();
    unbindName(TemplateIdName);
    closeCatalogue(filesOpened);
    return ok ? 0 : 1;
}

// Writes the help or the version on standard output; a failed write is an error.
int printText(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    // The result of fwrite is not looked at: the flush forces buffered text out, and ferror
    // remembers an earlier failure. As errno may be 0 in that second case, EIO stands in for it in
    // the message.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "velloran-catalogue: cannot write to standard output: %s\n",
                     std::strerror(errno != 0 ? errno : EIO));
        return 1;
    }
    return 0;
}

}  // namespace

int run(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    const auto options = parseOptions(args, error);
    if (!options) {
        std::fprintf(stderr, "velloran-catalogue: %s\nTry 'velloran-catalogue --help'.\n",
                     printable(error).c_str());
        return 2;
    }
    switch (options->command) {
    case Command::Help: return printText(std::string(UsageText) + HelpText);
    case Command::Version: return printText("velloran-catalogue " VELLORAN_VERSION "\n");
    default: break;
    }
    // diff, check and search too, like grep(1), keep status 1 for what they find or miss.
    const int failed = options->command == Command::Diff || options->command == Command::Check ||
                               options->command == Command::Search
                           ? Trouble
                           : 1;
    if (options->workDir && !changeDirectory(*options->workDir)) {
        std::fprintf(stderr, "velloran-catalogue: cannot work in %s: %s\n",
                     options->workDir->c_str(), std::strerror(errno));
        return failed;
    }
    if (const auto tooLong = catalogueTooLong()) {
        std::fprintf(stderr, "velloran-catalogue: %s\n", tooLong->c_str());
        return failed;
    }
    if (options->command != Command::Import && options->command != Command::Lsp) {
        if (const auto missing = catalogueMissing()) {
            std::fprintf(stderr, "velloran-catalogue: %s\n", missing->c_str());
            return failed;
        }
    }
    // A failure of the data files ends diff, check and search with trouble: their status 1
    // means what was found, or that nothing was.
    StderrWarnings& warnings = warningsOnStderr();
    warnings.answerYes(options->rebuildKeys);
    if (failed != 1) warnings.haltWith(failed);
    static ServerWarnings serverWarnings(warnings);
    if (options->command == Command::Lsp) setWarningDesk(&serverWarnings);
    else setWarningDesk(&warnings);
    TEM.clear();
    PRO.clear();
    switch (options->command) {
    case Command::Import: return importCommand(*options);
    case Command::Templates: return templatesCommand(*options);
    case Command::Prompts: return promptsCommand(*options);
    case Command::Export: return exportCommand(*options);
    case Command::Diff: return diffCommand(*options);
    case Command::Check: return checkCommand(*options);
    case Command::Search: return searchCommand(*options);
    case Command::Index: return indexCommand(*options);
    case Command::Lsp: return lspCommand(*options);
    default: return 2;
    }
}

}  // namespace velloran::cli

int main(int argc, char** argv) { return velloran::cli::run(argc, argv); }
