// The two catalogues are read by two processes, since a process opens one catalogue at a time:
// a child opens the other catalogue and sends its prompts through a pipe, while this process
// reads its own. Each side comes in one order — template file name, then symbol, as the keys
// compare them — and the two are merged as they arrive. Only each side's template list (number
// and file name) is held; memory does not grow with the number of prompts.
#include "cli/diff.h"

#include <sys/wait.h>
#include <unistd.h>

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
#include "platform/error.h"
#include "platform/storage/expression.h"
#include "platform/storage/view.h"

namespace velloran::cli {

namespace {

constexpr const char* TemplateIdName = "VELLORAN:TEMPLATEID";

struct Prompt {
    std::string file;  // the template file's name after its last '/'
    std::string symbol, name, type;
    std::int32_t line = 0;
};

int compare(const Prompt& a, const Prompt& b) {
    const int byFile = compareNoCase(a.file, b.file);
    return byFile != 0 ? byFile : compareNoCase(a.symbol, b.symbol);
}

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

    bool load() {
        templates_.setOrder(key::TEM_TEMPLATEIDKEY);
        templates_.open();
        while (templates_.next())
            files_.push_back({baseName(TEM.TEMPLATEFILE.value()), TEM.TEMPLATEID});
        if (!endOk(templates_)) return false;
        std::sort(files_.begin(), files_.end(),
                  [](const auto& a, const auto& b) { return compareNoCase(a.first, b.first) < 0; });
        return true;
    }

    // The next prompt; false at the end or when reading failed (failed() says which).
    bool next(Prompt& out) {
        for (;;) {
            if (reading_ && prompts_.next()) {
                out.file = files_[index_ - 1].first;
                out.symbol = PRO.PROMPTSYMBOL.value();
                out.name = PRO.PROMPTNAME.value();
                out.type = PRO.PROMPTTYPE.value();
                out.line = PRO.LINENUMBER;
                return true;
            }
            if (reading_ && !endOk(prompts_)) return false;
            if (index_ >= files_.size()) return false;
            templateId_ = files_[index_++].second;
            prompts_.setOrder(key::PRO_PROMPTFILESYMBOLKEY);
            prompts_.setFilter(std::string("PRO:TEMPLATEFILEID = ") + TemplateIdName);
            prompts_.open();
            reading_ = true;
        }
    }

    bool failed() const { return failed_; }

private:
    bool endOk(const View& view) {
        if (lastError() == error::NoMoreRecords) return true;
        std::fprintf(stderr, "velloran-catalogue: %s: reading failed: %s\n",
                     absolutePath(view.file().name()).c_str(), errorDescription().c_str());
        failed_ = true;
        return false;
    }

    View templates_;
    View prompts_;
    std::vector<std::pair<std::string, std::int32_t>> files_;
    std::size_t index_ = 0;
    std::int32_t templateId_ = 0;
    bool reading_ = false;
    bool failed_ = false;
};

// The pipe between the two processes: a record is 'P' and five fields, each a decimal length,
// a ':' and its bytes. 'R' comes first once the catalogue is open, 'E' ends a complete side.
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
[[noreturn]] void sendSide(const std::string& dir, int fd) {
    std::FILE* out = fdopen(fd, "w");
    auto fail = [](const std::string& text) {
        std::fprintf(stderr, "velloran-catalogue: %s\n", text.c_str());
        std::fflush(stderr);
        _exit(Trouble);
    };
    if (out == nullptr) fail(std::string("cannot send the prompts: ") + std::strerror(errno));
    if (::chdir(dir.c_str()) != 0)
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
        Prompt p;
        if (side.load()) {
            std::fputc('R', out);
            while (side.next(p)) {
                std::fputc('P', out);
                putField(out, p.file);
                putField(out, p.symbol);
                putField(out, p.name);
                putField(out, p.type);
                putField(out, std::to_string(p.line));
            }
            ok = !side.failed();
        }
    }
    PROMPTS().endBatch();
    closeCatalogue(filesOpened);
    if (ok) std::fputc('E', out);
    const bool sent = std::fflush(out) == 0 && !std::ferror(out);
    std::fflush(stderr);
    _exit(ok && sent ? 0 : Trouble);
}

// The other side, as the child sends it.
class PipeSide {
public:
    explicit PipeSide(std::FILE* in) : in_(in) {}

    // Waits until the other catalogue is open; false when it could not be opened.
    bool ready() { return std::fgetc(in_) == 'R'; }

    bool next(Prompt& out) {
        const int tag = std::fgetc(in_);
        if (tag == 'E') {
            complete_ = true;
            return false;
        }
        std::string line;
        if (tag != 'P' || !getField(in_, out.file) || !getField(in_, out.symbol) ||
            !getField(in_, out.name) || !getField(in_, out.type) || !getField(in_, line))
            return false;
        out.line = std::atoi(line.c_str());
        return true;
    }
    // Whether the whole side came.
    bool complete() const { return complete_; }

private:
    std::FILE* in_;
    bool complete_ = false;
};

class DiffWriter {
public:
    explicit DiffWriter(Format format)
        : writer_(stdout, format,
                  {"CHANGE", "TEMPLATEFILE", "PROMPTSYMBOL", "LINENUMBER", "PROMPTNAME",
                   "PROMPTTYPE", "OTHERLINENUMBER", "OTHERPROMPTNAME", "OTHERPROMPTTYPE"}) {}

    void begin() { writer_.begin(); }

    // One prompt of this catalogue and one of the other, either of them missing.
    void write(const Prompt* mine, const Prompt* other) {
        const char* change = mine == nullptr ? "added" : other == nullptr ? "removed" : "changed";
        const Prompt& key = mine != nullptr ? *mine : *other;
        std::vector<Finding> row{std::string(change), key.file, key.symbol};
        for (const Prompt* p : {mine, other}) {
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

}  // namespace

int diffCommand(const Options& options) {
    static TroubleMessages trouble(messages());
    setMessageService(&trouble);
    int fds[2];
    if (::pipe(fds) != 0) {
        std::fprintf(stderr, "velloran-catalogue: cannot compare: %s\n", std::strerror(errno));
        return Trouble;
    }
    // Nothing buffered may be written twice, by both processes.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    if (child < 0) {
        std::fprintf(stderr, "velloran-catalogue: cannot compare: %s\n", std::strerror(errno));
        return Trouble;
    }
    if (child == 0) {
        ::close(fds[0]);
        sendSide(options.otherDir, fds[1]);
    }
    ::close(fds[1]);
    std::FILE* in = fdopen(fds[0], "r");
    PipeSide other(in);
    // Nothing is written before both catalogues are open.
    bool ok = in != nullptr && other.ready();

    std::int32_t filesOpened = 0;
    if (ok) openCatalogue(filesOpened, ListingMode);
    DiffWriter writer(options.format);
    if (ok) PROMPTS().beginBatch();
    if (ok) {
        CatalogueSide mine;
        ok = mine.load();
        if (ok) {
            writer.begin();
            Prompt a, b;
            bool hasA = mine.next(a);
            bool hasB = other.next(b);
            while (hasA || hasB) {
                const int order = !hasA ? 1 : !hasB ? -1 : compare(a, b);
                if (order < 0) {
                    writer.write(&a, nullptr);
                    hasA = mine.next(a);
                } else if (order > 0) {
                    writer.write(nullptr, &b);
                    hasB = other.next(b);
                } else {
                    if (a.name != b.name || a.type != b.type || a.line != b.line)
                        writer.write(&a, &b);
                    hasA = mine.next(a);
                    hasB = other.next(b);
                }
            }
            ok = !mine.failed() && other.complete();
        }
    }
    if (filesOpened != 0) PROMPTS().endBatch();
    closeCatalogue(filesOpened);
    if (in != nullptr) std::fclose(in);
    else ::close(fds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    const bool childOk = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // What was written so far is flushed either way: the status tells whether it is whole.
    const bool written = writer.finish();
    if (!ok || !childOk || !written) return Trouble;
    return writer.found() ? SomethingFound : NothingFound;
}

}  // namespace velloran::cli
