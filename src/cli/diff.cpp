// The two catalogues are read by two processes, since a process opens one catalogue at a time:
// a child opens the other catalogue and sends its prompts through a pipe, while this process
// reads its own. Each side comes in one order — template file name, then symbol, as the keys
// compare them — and the two are merged as they arrive (cli/prompt_merge.h). Only each side's
// template list (number and file name) is held; memory does not grow with the number of
// prompts. The first read that fails on either side, the child's death included, ends the
// list with a message that names the side and the reason.
#include "cli/diff.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue/catalogue_files.h"
#include "catalogue/tables.h"
#include "catalogue/warnings.h"
#include "cli/findings.h"
#include "cli/places.h"
#include "cli/prompt_merge.h"
#include "cli/terminal.h"
#include "platform/child_process.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/storage/expression.h"
#include "platform/storage/view.h"

namespace velloran::cli {

namespace {

constexpr const char* TemplateIdName = "VELLORAN:TEMPLATEID";

std::string baseName(std::string_view path) {
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The prompts of the open catalogue, template by template in file-name order, each template's
// in symbol order.
class CatalogueSide {
public:
    CatalogueSide() : templates_(TEMPLATE()), prompts_(PROMPTS()) {
        bindName(TemplateIdName, templateId_);
    }
    ~CatalogueSide() { unbindName(TemplateIdName); }
    CatalogueSide(const CatalogueSide&) = delete;
    CatalogueSide& operator=(const CatalogueSide&) = delete;

    // Reads the template list; false, with failure() set, when reading failed.
    bool load() {
        templates_.setOrder(key::TEM_TEMPLATEIDKEY);
        templates_.open();
        while (templates_.next())
            files_.push_back({baseName(TEM.TEMPLATEFILE.value()), TEM.TEMPLATEID});
        if (!endOk()) return false;
        std::sort(files_.begin(), files_.end(),
                  [](const auto& a, const auto& b) { return compareNoCase(a.first, b.first) < 0; });
        return true;
    }

    StreamRead next(ComparedPrompt& out) {
        for (;;) {
            if (reading_ && prompts_.next()) {
                out.file = files_[index_ - 1].first;
                out.symbol = PRO.PROMPTSYMBOL.value();
                out.name = PRO.PROMPTNAME.value();
                out.type = PRO.PROMPTTYPE.value();
                out.line = PRO.LINENUMBER;
                return StreamRead::Prompt;
            }
            if (reading_ && !endOk()) return StreamRead::Failed;
            if (index_ >= files_.size()) return StreamRead::End;
            templateId_ = files_[index_++].second;
            prompts_.setOrder(key::PRO_PROMPTFILESYMBOLKEY);
            prompts_.setFilter(std::string("PRO:TEMPLATEFILEID = ") + TemplateIdName);
            prompts_.open();
            reading_ = true;
        }
    }

    // Why the last read failed.
    const std::string& failure() const { return failure_; }

private:
    bool endOk() {
        if (lastError() == error::NoMoreRecords) return true;
        failure_ = errorDescription();
        return false;
    }

    View templates_;
    View prompts_;
    std::vector<std::pair<std::string, std::int32_t>> files_;
    std::size_t index_ = 0;
    std::int32_t templateId_ = 0;
    bool reading_ = false;
    std::string failure_;
};

// The pipe between the two processes: a record is 'P' and five fields, each a decimal length,
// a ':' and its bytes. 'R' comes first once the catalogue is open; then 'E' ends a complete
// side, or 'F' and one field, the reason, a side whose read failed.
void putField(std::FILE* out, std::string_view text) {
    std::fprintf(out, "%zu:", text.size());
    std::fwrite(text.data(), 1, text.size(), out);
}

bool getField(std::FILE* in, std::string& text) {
    std::size_t size = 0;
    if (std::fscanf(in, "%zu:", &size) != 1 || size > 1 << 20) return false;
    text.resize(size);
    return std::fread(text.data(), 1, size, in) == size;
}

// The child: opens the catalogue of `dir` and sends its prompts. Never returns.
[[noreturn]] void sendSide(const std::string& dir, ChildProcess& child) {
    std::FILE* out = child.toParent();
    auto fail = [](const std::string& text) {
        std::fprintf(stderr, "velloran-catalogue: %s\n", text.c_str());
        std::fflush(stderr);
        endChild(Trouble);
    };
    if (out == nullptr) fail(std::string("cannot send the prompts: ") + std::strerror(errno));
    if (!changeDirectory(dir))
        fail("cannot compare with " + printable(dir) + ": " + std::strerror(errno));
    if (const auto tooLong = catalogueTooLong()) fail(*tooLong);
    if (const auto missing = catalogueMissing()) fail(*missing);
    std::int32_t filesOpened = 0;
    TEM.clear();
    PRO.clear();
    openCatalogue(filesOpened, ListingMode);
    bool ok = false;
    PROMPTS().beginBatch();
    {
        CatalogueSide side;
        std::fputc('R', out);
        if (side.load()) {
            ComparedPrompt p;
            StreamRead read;
            while ((read = side.next(p)) == StreamRead::Prompt) {
                std::fputc('P', out);
                putField(out, p.file);
                putField(out, p.symbol);
                putField(out, p.name);
                putField(out, p.type);
                putField(out, std::to_string(p.line));
            }
            ok = read == StreamRead::End;
        }
        if (ok) {
            std::fputc('E', out);
        } else {
            std::fputc('F', out);
            putField(out, side.failure());
        }
    }
    PROMPTS().endBatch();
    closeCatalogue(filesOpened);
    const bool sent = std::fflush(out) == 0 && !std::ferror(out);
    std::fflush(stderr);
    endChild(ok && sent ? 0 : Trouble);
}

// The other side, as the child sends it.
class PipeSide {
public:
    // How the side's stream ended.
    enum class Ending {
        Open,     // not yet: the child may still be sending
        Whole,    // 'E': every prompt came
        Failed,   // 'F': the child's read failed, failure() says why
        Cut,      // the pipe ended without either: the child died
        Garbled,  // something came that is no record
    };

    explicit PipeSide(std::FILE* in) : in_(in) {}

    // Waits until the other catalogue is open; false when it could not be opened.
    bool ready() {
        const int tag = std::fgetc(in_);
        if (tag == 'R') return true;
        ending_ = tag == EOF ? Ending::Cut : Ending::Garbled;
        return false;
    }

    StreamRead next(ComparedPrompt& out) {
        const int tag = std::fgetc(in_);
        std::string line;
        if (tag == 'E') {
            ending_ = Ending::Whole;
            return StreamRead::End;
        }
        if (tag == 'F') {
            ending_ = getField(in_, failure_) ? Ending::Failed : Ending::Cut;
            return StreamRead::Failed;
        }
        if (tag == 'P' && getField(in_, out.file) && getField(in_, out.symbol) &&
            getField(in_, out.name) && getField(in_, out.type) && getField(in_, line)) {
            out.line = std::atoi(line.c_str());
            return StreamRead::Prompt;
        }
        ending_ = std::feof(in_) ? Ending::Cut : Ending::Garbled;
        return StreamRead::Failed;
    }

    Ending ending() const { return ending_; }
    const std::string& failure() const { return failure_; }

private:
    std::FILE* in_;
    Ending ending_ = Ending::Open;
    std::string failure_;
};

// Why the child's side ended short, from how its process ended.
std::string childEnd(const ChildEnd& end) {
    if (end.signal != 0) {
        return "the process reading it was killed by signal " + std::to_string(end.signal) + " (" +
               signalText(end.signal) + ")";
    }
    if (end.exited) return "the process reading it ended with status " + std::to_string(end.status);
    return "the process reading it ended";
}

class DiffWriter {
public:
    explicit DiffWriter(Format format)
        : writer_(stdout, format,
                  {"CHANGE", "TEMPLATEFILE", "PROMPTSYMBOL", "LINENUMBER", "PROMPTNAME",
                   "PROMPTTYPE", "OTHERLINENUMBER", "OTHERPROMPTNAME", "OTHERPROMPTTYPE"}) {}

    void begin() { writer_.begin(); }

    // One prompt of this catalogue and one of the other, either of them missing.
    void write(const ComparedPrompt* mine, const ComparedPrompt* other) {
        const char* change = mine == nullptr ? "added" : other == nullptr ? "removed" : "changed";
        const ComparedPrompt& key = mine != nullptr ? *mine : *other;
        std::vector<Finding> row{std::string(change), key.file, key.symbol};
        for (const ComparedPrompt* p : {mine, other}) {
            if (p == nullptr) {
                row.insert(row.end(), 3, Finding{});
            } else {
                row.emplace_back(std::int64_t{p->line});
                row.emplace_back(p->name);
                row.emplace_back(p->type);
            }
        }
        writer_.write(row);
    }
    bool finish() { return writer_.finish(); }
    bool found() const { return writer_.rows() > 0; }

private:
    FindingWriter writer_;
};

void sayStopped(const char* side, const std::string& directory, const std::string& reason) {
    std::fprintf(stderr, "velloran-catalogue: diff stopped: reading %s catalogue (%s) failed: %s\n",
                 side, printable(directory).c_str(), printable(reason).c_str());
}

}  // namespace

int diffCommand(const Options& options) {
    // Nothing buffered may be written twice, by both processes.
    std::fflush(stdout);
    std::fflush(stderr);
    ChildProcess child;
    switch (child.start(true)) {
    case ChildProcess::Side::Failed:
        std::fprintf(stderr, "velloran-catalogue: cannot compare: %s\n", std::strerror(errno));
        return Trouble;
    case ChildProcess::Side::Child: sendSide(options.otherDir, child);
    case ChildProcess::Side::Parent: break;
    }
    const std::string mineDir = workingDirectory();
    const std::string otherDir = absolutePath(options.otherDir);
    std::FILE* in = child.fromChild();
    if (in == nullptr) {
        std::fprintf(stderr, "velloran-catalogue: cannot compare: %s\n", std::strerror(errno));
    }
    PipeSide other(in);
    // Nothing is written before both catalogues are open.
    const bool otherOpen = in != nullptr && other.ready();

    std::int32_t filesOpened = 0;
    FailedSide failed = FailedSide::None;
    std::string mineFailure;
    DiffWriter writer(options.format);
    if (otherOpen) {
        openCatalogue(filesOpened, ListingMode);
        PROMPTS().beginBatch();
        CatalogueSide mine;
        if (mine.load()) {
            writer.begin();
            failed = mergePrompts([&mine](ComparedPrompt& p) { return mine.next(p); },
                                  [&other](ComparedPrompt& p) { return other.next(p); },
                                  [&writer](const ComparedPrompt* a, const ComparedPrompt* b) {
                                      writer.write(a, b);
                                  });
        } else {
            failed = FailedSide::Mine;
        }
        mineFailure = mine.failure();
        PROMPTS().endBatch();
    }
    closeCatalogue(filesOpened);
    // A child still sending is of no more use: what it would send is not listed.
    const auto ending = other.ending();
    if (ending == PipeSide::Ending::Open || ending == PipeSide::Ending::Garbled) child.kill();
    if (in != nullptr) std::fclose(in);
    // A child that cannot be waited for counts as one that ended well; what it sent decides.
    const ChildEnd end = child.wait().value_or(ChildEnd{});
    const bool childOk = end.exited && end.status == 0;
    // What was written so far is flushed either way; the message says where the list stops.
    const bool written = writer.finish();

    if (!otherOpen) {
        // A child that could not open its catalogue has said why; one that died has not.
        if (in != nullptr && !(end.exited && end.status == Trouble)) {
            sayStopped("the other", otherDir,
                       ending == PipeSide::Ending::Garbled ? "its records came garbled"
                                                           : childEnd(end));
        }
        return Trouble;
    }
    if (failed == FailedSide::Mine) {
        sayStopped("this", mineDir, mineFailure);
        return Trouble;
    }
    if (failed == FailedSide::Other) {
        sayStopped("the other", otherDir,
                   ending == PipeSide::Ending::Failed    ? other.failure()
                   : ending == PipeSide::Ending::Garbled ? std::string("its records came garbled")
                                                         : childEnd(end));
        return Trouble;
    }
    if (!childOk) {
        sayStopped("the other", otherDir, childEnd(end));
        return Trouble;
    }
    if (!written) return Trouble;
    return writer.found() ? SomethingFound : NothingFound;
}

}  // namespace velloran::cli
