// Template directories made to hurt: binary files named *.tpl, lines of 10 MB, symbolic-link
// loops, names with line breaks or bytes that are not UTF-8, FIFOs, 100,000 files in one
// directory, and files that vanish or change between the listing and the reading. The import
// must finish with a sound catalogue of what could be read; the template viewer's loader must
// load what is there, or nothing, and never crash or hang.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "browse/line_queue.h"
#include "catalogue/catalogue_files.h"
#include "catalogue/tables.h"
#include "import/scan_run.h"
#include "platform/share_lock.h"
#include "support/catalogue_dump.h"
#include "support/cli_process.h"
#include "support/messages.h"
#include "support/store_check.h"
#include "support/temp_dir.h"

namespace velloran {
namespace {

namespace fs = std::filesystem;
using test::CliResult;
using test::CurrentDir;
using test::StoredPrompt;
using test::StoredTemplate;
using test::TempDir;

constexpr std::size_t TenMegabytes = 10 * 1024 * 1024;

bool longRun() {
    const char* value = std::getenv("VELLORAN_LONG");
    return value != nullptr && std::string(value) == "1";
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

// Bytes from a fixed seed; `lineFeeds` says whether LF may be among them.
std::string randomBytes(std::size_t count, unsigned seed, bool lineFeeds) {
    std::mt19937 rng(seed);
    std::string bytes(count, '\0');
    for (auto& b : bytes) {
        b = static_cast<char>(rng() & 0xFF);
        if (!lineFeeds && b == '\n') b = '\r';
    }
    return bytes;
}

std::string simpleTemplate(const std::string& label, const std::string& symbol) {
    return "#TEMPLATE(" + symbol + ",'" + label + "')\n#PROMPT('Ask " + label + "',TEXT),%" +
           symbol + "\n";
}

// The stored catalogue of the current directory, read in this process.
struct Stored {
    std::vector<StoredTemplate> templates;
    std::vector<StoredPrompt> prompts;
};

Stored readCatalogue(const std::string& dir) {
    test::RecordingMessages messages;
    CurrentDir cd(dir);
    std::int32_t mark = 0;
    Stored stored;
    openCatalogue(mark, open_mode::ReadOnly | open_mode::DenyNone);
    stored.templates = test::storedTemplates();
    stored.prompts = test::storedPrompts();
    closeCatalogue(mark);
    EXPECT_TRUE(messages.shown.empty());
    return stored;
}

std::string summaryLine(int listed, int templates, int prompts, int skipped) {
    const auto counted = [](int n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    return "velloran-catalogue: " + counted(listed, "file", "files") + " listed, " +
           counted(templates, "template", "templates") + " recorded, " +
           counted(prompts, "prompt", "prompts") + " recorded, " +
           counted(skipped, "file", "files") + " skipped\n";
}

// The viewer's load of one file, in a child process: a crash or a hang there fails the test
// instead of ending it. Returns the lines loaded, or -1 when the child did not finish cleanly.
struct Loaded {
    int lines = -1;
    int longest = 0;  // characters of the longest line's text, as stored
};

Loaded loadInChild(const std::string& path) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        alarm(20);
        TextFile file;
        file.setName(path);
        LineQueue queue;
        loadLines(file, queue);
        int longest = 0;
        for (int i = 1; i <= queue.lines(); ++i) {
            longest = std::max(longest, static_cast<int>(characterCount(queue.text(i))));
        }
        const int result[2] = {queue.lines(), longest};
        (void)!write(pipeFds[1], result, sizeof result);
        _exit(0);
    }
    close(pipeFds[1]);
    int result[2] = {-1, 0};
    const bool got = read(pipeFds[0], result, sizeof result) == static_cast<ssize_t>(sizeof result);
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    return {result[0], result[1]};
}

class HostileDirs : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(test::cliPath().empty()) << "VELLORAN_CLI must name velloran-catalogue";
        fs::create_directories(tpl_);
        fs::create_directories(cat_);
    }
    CliResult import(std::chrono::milliseconds limit = std::chrono::seconds(120)) const {
        return test::runCli({"-C", cat_, "import", tpl_}, cat_, limit);
    }
    std::string tpl(const std::string& name) const { return tpl_ + "/" + name; }

    TempDir dir_;
    const std::string tpl_ = dir_.file("templates");
    const std::string cat_ = dir_.file("catalogue");
};

// The hostile files of one directory, with what an import must store from each.
struct HostileFile {
    std::string name;
    std::string storedName;  // as TEMPLATEFILE holds it after the directory; "" when not listed
    std::string templateName;
    std::vector<StoredPrompt> prompts;  // templateId left 0: filled in by position
};

TEST_F(HostileDirs, ImportFinishesWithASoundCatalogueOfWhatCanBeRead) {
    std::vector<HostileFile> files;
    auto add = [&](HostileFile f, const std::string& bytes) {
        writeBytes(tpl(f.name), bytes);
        files.push_back(std::move(f));
    };
    add({"good.tpl", "good.tpl", "Good", {{0, 2, "%Good", "Ask Good", "TEXT"}}},
        simpleTemplate("Good", "Good"));
    // Binary: random bytes with NUL, CR and LF; the first line still makes a record.
    add({"binary.tpl", "binary.tpl", "", {}}, randomBytes(256 * 1024, 1, true));
    {
        // Binary lines between prompt lines: line numbers stay those of the file.
        std::string bytes = "#TEMPLATE(Bin,'Binary')\n";
        HostileFile f{"binary-prompts.tpl", "binary-prompts.tpl", "Binary", {}};
        for (int k = 1; k <= 20; ++k) {
            bytes += randomBytes(3000, 100 + k, false) + "\n";
            bytes +=
                "#PROMPT('Bin " + std::to_string(k) + "',TEXT),%Bin" + std::to_string(k) + "\n";
            f.prompts.push_back(
                {0, 2 * k + 1, "%Bin" + std::to_string(k), "Bin " + std::to_string(k), "TEXT"});
        }
        std::sort(f.prompts.begin(), f.prompts.end(),
                  [](const StoredPrompt& a, const StoredPrompt& b) { return a.symbol < b.symbol; });
        add(std::move(f), bytes);
    }
    // A 10 MB prompt line: cut, read past, and the next line keeps its number.
    add({"huge-line.tpl",
         "huge-line.tpl",
         "Huge",
         {{0, 3, "%After", "After", "TEXT"},
          {0, 2, "%Huge" + std::string(123, 'x'), "Huge", "TEXT"}}},
        "#TEMPLATE(Huge,'Huge')\n#PROMPT('Huge',TEXT),%Huge" + std::string(TenMegabytes, 'x') +
            "\n#PROMPT('After',TEXT),%After\n");
    // A last line of 10 MB without a line feed, NUL bytes in it.
    add({"huge-tail.tpl", "huge-tail.tpl", "Tail", {{0, 2, "%Tail", "Tail", "TEXT"}}},
        "#TEMPLATE(Tail,'Tail')\n#PROMPT('Tail',TEXT),%Tail\n" +
            std::string(TenMegabytes / 2, 'y') + std::string(16, '\0') +
            std::string(TenMegabytes / 2, 'y'));
    // Names with a line feed, a tab, a carriage return, and bytes that are not UTF-8 (taken as
    // Windows-1252 in the catalogue, like any text that is not UTF-8).
    add({"new\nline.tpl", "new\nline.tpl", "Lf", {{0, 2, "%Lf", "Ask Lf", "TEXT"}}},
        simpleTemplate("Lf", "Lf"));
    add({"tab\tname.tpl", "tab\tname.tpl", "Tab", {{0, 2, "%Tab", "Ask Tab", "TEXT"}}},
        simpleTemplate("Tab", "Tab"));
    add({"cr\r.tpl", "cr\r.tpl", "Cr", {{0, 2, "%Cr", "Ask Cr", "TEXT"}}},
        simpleTemplate("Cr", "Cr"));
    add({"bad\xff\xfe.tpl", "bad\xc3\xbf\xc3\xbe.tpl", "Bad", {{0, 2, "%Bad", "Ask Bad", "TEXT"}}},
        simpleTemplate("Bad", "Bad"));
    add({"latin \xe9t\xe9.tpl",
         "latin \xc3\xa9t\xc3\xa9.tpl",
         "Latin",
         {{0, 2, "%Latin", "Ask Latin", "TEXT"}}},
        simpleTemplate("Latin", "Latin"));
    // Links: one to a file counts as that file; loops, a dangling link and links to
    // directories are not files and are left out, as are a FIFO and a directory.
    fs::create_symlink("good.tpl", tpl("link.tpl"));
    files.push_back({"link.tpl", "link.tpl", "Good", {{0, 2, "%Good", "Ask Good", "TEXT"}}});
    fs::create_symlink("loop-b.tpl", tpl("loop-a.tpl"));
    fs::create_symlink("loop-a.tpl", tpl("loop-b.tpl"));
    fs::create_symlink("self.tpl", tpl("self.tpl"));
    fs::create_symlink("missing.tpl", tpl("dangling.tpl"));
    fs::create_directory(tpl("directory.tpl"));
    fs::create_directory_symlink("directory.tpl", tpl("to-directory.tpl"));
    fs::create_directory_symlink(".", tpl("to-itself.tpl"));
    ASSERT_EQ(mkfifo(tpl("pipe.tpl").c_str(), 0644), 0);
    if (HasFatalFailure()) return;

    const CliResult run = import();
    ASSERT_FALSE(run.timedOut) << run;
    ASSERT_EQ(run.signal, 0) << run;

    // What must be stored: every listed file in byte order of the names, numbered 1, 2, ….
    std::sort(files.begin(), files.end(),
              [](const HostileFile& a, const HostileFile& b) { return a.name < b.name; });
    std::vector<StoredTemplate> templates;
    std::vector<StoredPrompt> prompts;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto id = static_cast<std::int32_t>(i + 1);
        templates.push_back({id, tpl_ + "/" + files[i].storedName, files[i].templateName});
        for (auto p : files[i].prompts) {
            p.templateId = id;
            prompts.push_back(p);
        }
    }
    const int count = static_cast<int>(files.size());
    EXPECT_EQ(run.status, 0) << run;
    EXPECT_EQ(run.err, summaryLine(count, count, static_cast<int>(prompts.size()), 0));
    EXPECT_TRUE(test::catalogueIsSound(cat_));
    const Stored stored = readCatalogue(cat_);
    EXPECT_EQ(stored.templates, templates);
    EXPECT_EQ(stored.prompts, prompts);
}

TEST_F(HostileDirs, HundredThousandFilesInOneDirectoryLong) {
    if (!longRun()) GTEST_SKIP() << "a long run: set VELLORAN_LONG=1";
    constexpr int Files = 100'000;
    for (int i = 0; i < Files; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "f%06d.tpl", i);
        writeBytes(tpl(name), simpleTemplate("T" + std::to_string(i), "P" + std::to_string(i)));
        if (HasFatalFailure()) return;
    }
    const CliResult run = import(std::chrono::seconds(600));
    ASSERT_FALSE(run.timedOut) << run;
    EXPECT_EQ(run.status, 0) << run;
    EXPECT_EQ(run.err, summaryLine(Files, Files, Files, 0));
    EXPECT_TRUE(test::catalogueIsSound(cat_));
    const std::string templates = cat_ + "/TEMPLATE.sqlite";
    EXPECT_EQ(test::queryOn(templates, "SELECT count(*) FROM TEMPLATE"), std::to_string(Files));
    EXPECT_EQ(test::queryOn(cat_ + "/PROMPTS.sqlite", "SELECT count(*) FROM PROMPTS"),
              std::to_string(Files));
    EXPECT_EQ(test::queryOn(templates, "SELECT TEMPLATEFILE FROM TEMPLATE WHERE TEMPLATEID = " +
                                           std::to_string(Files)),
              tpl("f099999.tpl"));
    std::cout << Files << " files imported in " << run.seconds << " s\n";
}

// Stands in for the Read-templates window's controls; runs `onFirstFile` when the run shows the
// first file it reads, which is after the directory was listed.
class HookedDisplay final : public ScanDisplay {
public:
    explicit HookedDisplay(std::function<void()> onFirstFile)
        : onFirstFile_(std::move(onFirstFile)) {}
    void showProcessing(bool) override {}
    void setProcessingText(std::string_view) override {
        if (onFirstFile_) std::exchange(onFirstFile_, nullptr)();
    }
    void showProgress(bool) override {}
    void setProgress(int) override {}

private:
    std::function<void()> onFirstFile_;
};

// The files change for real between the listing and the reading: the run lists the directory,
// then shows the first file it reads, and there the test removes, cuts, grows and replaces the
// files that sort last. Two large files in front keep the read-ahead busy far from them.
TEST_F(HostileDirs, FilesThatVanishOrChangeAfterTheListingAreReadAsTheyAre) {
    auto lines = [](int from, int to) {
        std::string text;
        for (int n = from; n <= to; ++n) {
            text += "#PROMPT('Line " + std::to_string(n) + "',TEXT),%L" + std::to_string(n) + "\n";
        }
        return text;
    };
    std::string radios;
    for (int n = 0; n < 300'000; ++n) radios += "#PROMPT('r',RADIO)\n";
    for (const char* front : {"a1.tpl", "a2.tpl"}) {
        writeBytes(tpl(front), "#TEMPLATE(A,'Front')\n" + radios + "#PROMPT('Last',TEXT),%Last\n");
    }
    const std::string head = "#TEMPLATE(V,'Victim')\n";
    writeBytes(tpl("v1-vanishes.tpl"), head + lines(2, 5));
    writeBytes(tpl("v2-shrinks.tpl"), head + lines(2, 101));
    writeBytes(tpl("v3-grows.tpl"), head + lines(2, 6));
    writeBytes(tpl("v4-emptied.tpl"), head + lines(2, 5));
    writeBytes(tpl("v5-becomes-a-directory.tpl"), head + lines(2, 5));
    writeBytes(tpl("v6-becomes-a-fifo.tpl"), head + lines(2, 5));
    writeBytes(tpl("v7-becomes-a-loop.tpl"), head + lines(2, 5));
    writeBytes(tpl("v8-replaced.tpl"), head + lines(2, 5));
    writeBytes(dir_.file("other.tpl"), "#TEMPLATE(R,'Replacement')\n" + lines(2, 4));
    if (HasFatalFailure()) return;

    HookedDisplay display([&] {
        fs::remove(tpl("v1-vanishes.tpl"));
        fs::resize_file(tpl("v2-shrinks.tpl"), (head + lines(2, 11)).size());
        std::ofstream(tpl("v3-grows.tpl"), std::ios::app) << lines(7, 11);
        fs::resize_file(tpl("v4-emptied.tpl"), 0);
        fs::remove(tpl("v5-becomes-a-directory.tpl"));
        fs::create_directory(tpl("v5-becomes-a-directory.tpl"));
        fs::remove(tpl("v6-becomes-a-fifo.tpl"));
        mkfifo(tpl("v6-becomes-a-fifo.tpl").c_str(), 0644);
        fs::remove(tpl("v7-becomes-a-loop.tpl"));
        fs::create_symlink("v7-becomes-a-loop.tpl", tpl("v7-becomes-a-loop.tpl"));
        fs::rename(dir_.file("other.tpl"), tpl("v8-replaced.tpl"));
    });

    test::RecordingMessages messages;
    CurrentDir cd(cat_);
    std::int32_t mark = 0;
    openCatalogue(mark);
    TEM.clear();
    PRO.clear();
    Queue<DirectoryEntry> listing;
    TextFile templateFile;
    const ScanSummary summary = runScan(tpl_ + "/", listing, templateFile, display);
    const auto templates = test::storedTemplates();
    const auto prompts = test::storedPrompts();
    closeCatalogue(mark);

    EXPECT_EQ(summary.filesListed, 10);
    EXPECT_EQ(summary.templatesRecorded, 5);
    EXPECT_EQ(summary.filesSkipped, 5);
    const std::vector<StoredTemplate> expected = {
        {1, tpl("a1.tpl"), "Front"},
        {2, tpl("a2.tpl"), "Front"},
        {3, tpl("v2-shrinks.tpl"), "Victim"},
        {4, tpl("v3-grows.tpl"), "Victim"},
        {5, tpl("v8-replaced.tpl"), "Replacement"},
    };
    EXPECT_EQ(templates, expected);
    std::vector<int> perTemplate(6, 0);
    for (const auto& p : prompts) {
        if (p.templateId >= 1 && p.templateId <= 5)
            ++perTemplate[static_cast<std::size_t>(p.templateId)];
    }
    EXPECT_EQ(perTemplate, (std::vector<int>{0, 1, 1, 10, 10, 3}));
    EXPECT_EQ(summary.promptsRecorded, 25);
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_TRUE(test::catalogueIsSound(cat_));
}

// The template viewer reads a template when it is asked to show it, long after the import: the
// file may be gone, shorter, binary, a FIFO or a loop by then.
TEST_F(HostileDirs, ViewerLoadsWhatIsThereAndNeverCrashesOrHangs) {
    writeBytes(tpl("ten.tpl"), simpleTemplate("Ten", "Ten") + std::string(8, '\n'));
    writeBytes(tpl("shrinks.tpl"), "one\ntwo\nthree\nfour\nfive\n");
    writeBytes(tpl("binary.tpl"), randomBytes(256 * 1024, 5, true));
    writeBytes(tpl("huge-line.tpl"), "first\n" + std::string(TenMegabytes, 'x') + "\nlast\n");
    writeBytes(tpl("huge-tail.tpl"), "first\n" + std::string(TenMegabytes, '\0'));
    writeBytes(tpl("new\nline.tpl"), simpleTemplate("Lf", "Lf"));
    writeBytes(tpl("bad\xff\xfe.tpl"), simpleTemplate("Bad", "Bad"));
    fs::create_symlink("self.tpl", tpl("self.tpl"));
    ASSERT_EQ(mkfifo(tpl("pipe.tpl").c_str(), 0644), 0);
    if (HasFatalFailure()) return;
    const std::string binary = test::readFile(tpl("binary.tpl"));
    const int binaryLines = static_cast<int>(std::count(binary.begin(), binary.end(), '\n')) +
                            (binary.back() == '\n' ? 0 : 1);

    struct Case {
        const char* name;
        std::string path;
        std::function<void()> change;  // what happens to the file before the viewer reads it
        int lines;
        int longest;  // -1: not checked
    };
    const Case cases[] = {
        {"as written", tpl("ten.tpl"), nullptr, 10, -1},
        {"gone", tpl("ten.tpl"), [&] { fs::remove(tpl("ten.tpl")); }, 0, 0},
        {"shorter", tpl("shrinks.tpl"), [&] { fs::resize_file(tpl("shrinks.tpl"), 8); }, 2, 3},
        {"emptied", tpl("binary.tpl"), [&] { fs::resize_file(tpl("binary.tpl"), 0); }, 0, 0},
        {"10 MB of NUL bytes, no last line feed", tpl("huge-tail.tpl"), nullptr, 2,
         LineQueue::TextWidth},
        {"a line of 10 MB", tpl("huge-line.tpl"), nullptr, 3, LineQueue::TextWidth},
        {"a line feed in the name", tpl("new\nline.tpl"), nullptr, 2, -1},
        {"a name that is not UTF-8", tpl("bad\xff\xfe.tpl"), nullptr, 2, -1},
        {"a link to itself", tpl("self.tpl"), nullptr, 0, 0},
        {"a FIFO", tpl("pipe.tpl"), nullptr, 0, 0},
        {"a directory", tpl_, nullptr, 0, 0},
    };
    {
        // Random bytes before anything else changes them.
        const Loaded loaded = loadInChild(tpl("binary.tpl"));
        EXPECT_EQ(loaded.lines, binaryLines);
        EXPECT_LE(loaded.longest, LineQueue::TextWidth);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.change) c.change();
        const Loaded loaded = loadInChild(c.path);
        EXPECT_EQ(loaded.lines, c.lines) << "-1: the load crashed or hung";
        if (c.longest >= 0) {
            EXPECT_EQ(loaded.longest, c.longest);
        }
    }
}

// The viewer opens a template under the name the catalogue holds for it. For a name that is
// not UTF-8 that is the name as the catalogue shows it (read as Windows-1252), which is not
// the file's: the viewer finds nothing to show.
TEST_F(HostileDirs, ViewerFindsATemplateWhoseNameIsNotUtf8) {
    writeBytes(tpl("bad\xff\xfe.tpl"), simpleTemplate("Bad", "Bad"));
    if (HasFatalFailure()) return;
    const CliResult run = import();
    ASSERT_EQ(run.status, 0) << run;
    const Stored stored = readCatalogue(cat_);
    ASSERT_EQ(stored.templates.size(), 1u);
    const Loaded loaded = loadInChild(stored.templates[0].file);
    EXPECT_EQ(loaded.lines, 2) << "the viewer opened [" << stored.templates[0].file
                               << "], but the file is [" << tpl("bad\xff\xfe.tpl") << "]";
}

}  // namespace
}  // namespace velloran
