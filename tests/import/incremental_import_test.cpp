// The import that rewrites only the templates of changed files: after each of a long run of
// random changes to a template directory, the catalogue it maintains and the one a whole import
// of the same directory makes are the same, row ids included, in every listing, search and
// diff; and a record of the files that is missing, foreign, damaged, stale or lying means a
// whole import.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/catalogue_files.h"
#include "catalogue/import_record.h"
#include "catalogue/tables.h"
#include "import/scan_run.h"
#include "support/cli_process.h"
#include "support/messages.h"
#include "support/store_check.h"
#include "support/temp_dir.h"

namespace velloran {
namespace {

namespace fs = std::filesystem;
using test::CurrentDir;
using test::TempDir;

bool longRun() {
    const char* value = std::getenv("VELLORAN_LONG");
    return value != nullptr && std::string(value) == "1";
}

class SilentDisplay final : public ScanDisplay {
public:
    void showProcessing(bool) override {}
    void setProcessingText(std::string_view) override {}
    void showProgress(bool) override {}
    void setProgress(int) override {}
    void fileSkipped(std::string_view path, SkipReason reason) override {
        skipped.push_back(std::string(path) + " " + std::to_string(static_cast<int>(reason)));
    }
    std::vector<std::string> skipped;
};

// An import as the desktop program runs it, in process, with the catalogue in `cat`.
ScanSummary importInto(const std::string& cat, const std::string& templates,
                       const ScanOptions& options = {},
                       std::vector<std::string>* skipped = nullptr) {
    CurrentDir cd(cat);
    std::int32_t mark = 0;
    openCatalogue(mark);
    TEM.clear();
    PRO.clear();
    Queue<DirectoryEntry> listing;
    TextFile file;
    SilentDisplay display;
    const ScanSummary summary = runScan(templates, listing, file, display, options);
    closeCatalogue(mark);
    if (skipped != nullptr) *skipped = display.skipped;
    return summary;
}

// Every record of both files with its row id, in row-id order.
std::string rows(const std::string& cat) {
    return test::queryOn(cat + "/TEMPLATE.sqlite",
                         "SELECT group_concat(line, char(10)) FROM (SELECT rowid || '|' || "
                         "TEMPLATEID || '|' || TEMPLATEFILE || '|' || TEMPLATENAME AS line FROM "
                         "TEMPLATE ORDER BY rowid)") +
           "\n--\n" +
           test::queryOn(cat + "/PROMPTS.sqlite",
                         "SELECT group_concat(line, char(10)) FROM (SELECT rowid || '|' || "
                         "TEMPLATEFILEID || '|' || LINENUMBER || '|' || PROMPTSYMBOL || '|' || "
                         "PROMPTNAME || '|' || PROMPTTYPE AS line FROM PROMPTS ORDER BY rowid)");
}

// A template directory that random steps change, with the pools its texts come from kept
// small so that many records share their key values.
class TemplateDir {
public:
    TemplateDir(std::string dir, std::string outside, unsigned seed)
        : dir_(std::move(dir)), outside_(std::move(outside)), random_(seed) {
        fs::create_directories(dir_);
        fs::create_directories(outside_);
    }

    void populate(int files) {
        for (int i = 0; i < files; ++i) write(newName(), content());
    }

    // Makes one random change and says which.
    std::string step() {
        const auto names = templateNames();
        const std::size_t kind = names.empty() ? 1 : pick(11);
        const std::string name = names.empty() ? std::string() : names[pick(names.size())];
        const std::string path = dir_ + name;
        switch (kind) {
        case 0: {
            auto lines = linesOf(path);
            if (lines.empty()) lines.push_back(firstLine());
            lines[pick(lines.size())] = promptLine();
            write(name, join(lines));
            return "edit a prompt line of " + name;
        }
        case 1: {
            const std::string added = newName();
            write(added, content());
            return "add " + added;
        }
        case 2: fs::remove(path); return "delete " + name;
        case 3: {
            const std::string to = newName();
            fs::rename(path, dir_ + to);
            return "rename " + name + " to " + to;
        }
        case 4: {
            std::string to = name;
            for (char& c : to) {
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
                else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            }
            if (fs::exists(dir_ + to)) return "nothing (" + to + " exists)";
            fs::rename(path, dir_ + to);
            return "rename " + name + " to " + to + " (letter case only)";
        }
        case 5:
            ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0);
            return "touch " + name + " without change";
        case 6: {
            const auto size = fs::file_size(path);
            fs::resize_file(path, size == 0 ? 0 : pick(static_cast<std::size_t>(size)));
            return "truncate " + name;
        }
        case 7: {
            const std::string target = outside_ + "linked-" + std::to_string(++serial_) + ".txt";
            std::ofstream(target, std::ios::binary) << content();
            fs::remove(path);
            fs::create_symlink(target, path);
            return "replace " + name + " by a symbolic link";
        }
        case 8:
            fs::remove(path);
            ::mkfifo(path.c_str(), 0600);
            return "replace " + name + " by a FIFO";
        case 9: {
            // The same size and modification time: only the time of change tells.
            struct stat before {};
            ::stat(path.c_str(), &before);
            std::string text = readAll(path);
            if (text.empty()) return "nothing (" + name + " is empty)";
            const std::size_t at = pick(text.size());
            text[at] = text[at] == 'x' ? 'y' : 'x';
            std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
            const timespec times[2] = {before.st_atim, before.st_mtim};
            ::utimensat(AT_FDCWD, path.c_str(), times, 0);
            return "edit " + name + " in place, its size and modification time kept";
        }
        default: {
            // A path that repeats another's but for letter case.
            std::string twin = name;
            const auto c = twin.find_first_of("abcdefghijklmnopqrstuvwxyz");
            if (c == std::string::npos) return "nothing (" + name + " has no small letter)";
            twin[c] = static_cast<char>(twin[c] - 'a' + 'A');
            write(twin, content());
            return "add " + twin + ", " + name + " but for letter case";
        }
        }
    }

    // The names in the directory that the import lists, or may (FIFOs and links included).
    std::vector<std::string> templateNames() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) {
            if (!e.is_fifo()) names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::size_t pick(std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
    }

    std::string newName() {
        static const char* const extensions[] = {".tpl", ".tpw", ".TPL"};
        std::string name;
        for (int i = 0; i < 4; ++i) name += static_cast<char>('a' + pick(6));
        return name + std::to_string(++serial_) + extensions[pick(3)];
    }
    std::string firstLine() { return "#TEMPLATE(T,'" + pool("Name") + "')"; }
    std::string pool(const char* what) { return std::string(what) + std::to_string(pick(5)); }
    std::string promptLine() {
        switch (pick(4)) {
        case 0: return "  plain text";
        default:
            return "#PROMPT('" + pool("Prompt") + "',@s20),%" + pool("Sym") +
                   (pick(3) == 0 ? ",DEFAULT('x')" : "");
        }
    }
    std::string content() {
        if (pick(10) == 0) return "";
        std::vector<std::string> lines{firstLine()};
        const std::size_t n = pick(12);
        for (std::size_t i = 0; i < n; ++i) lines.push_back(promptLine());
        return join(lines);
    }
    static std::string join(const std::vector<std::string>& lines) {
        std::string text;
        for (const auto& l : lines) text += l + "\n";
        return text;
    }
    static std::string readAll(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static std::vector<std::string> linesOf(const std::string& path) {
        std::vector<std::string> lines;
        std::ifstream in(path, std::ios::binary);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    void write(const std::string& name, const std::string& text) {
        std::ofstream(dir_ + name, std::ios::binary | std::ios::trunc) << text;
    }

    std::string dir_;
    std::string outside_;
    std::mt19937 random_;
    int serial_ = 0;
};

// Lets the wall clock pass the window in which the times of files just written cannot tell a
// later change from theirs: the import reads such files again whatever their state says.
void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string templateText(const std::string& symbol, int prompts) {
    std::string text = "#TEMPLATE(T,'" + symbol + "')\n";
    for (int i = 0; i < prompts; ++i)
        text +=
            "#PROMPT('P" + std::to_string(i % 3) + "',@s20),%" + symbol + std::to_string(i) + "\n";
    return text;
}

class IncrementalImport : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(maintained_);
        fs::create_directories(whole_);
    }

    test::CliResult cli(const std::vector<std::string>& args, const std::string& cwd) {
        return test::runCli(args, cwd);
    }

    // Both catalogues alike: their rows, every listing, searches and a diff between them.
    void expectAlike(const std::string& what) {
        SCOPED_TRACE(what);
        ASSERT_EQ(rows(maintained_), rows(whole_));
        const std::vector<std::vector<std::string>> listings = {
            {"templates"},
            {"prompts", "--order", "symbol"},
            {"prompts", "--order", "name"},
            {"prompts", "--order", "template-symbol"},
            {"prompts", "--order", "template-name", "--format", "jsonl"},
            {"search", "Prompt1"},
            {"search", "sym", "--field", "symbol"},
        };
        for (const auto& args : listings) {
            const auto a = cli(args, maintained_);
            const auto b = cli(args, whole_);
            EXPECT_EQ(a.status, b.status) << args[0] << a << b;
            EXPECT_EQ(a.out, b.out) << args[0];
        }
        const auto diff = cli({"diff", whole_}, maintained_);
        EXPECT_EQ(diff.status, 0) << diff;
    }

    // Random steps from a seeded set; after each, the maintained catalogue takes an import
    // and the other a whole one.
    void randomSteps(unsigned seed, int steps) {
        std::cout << "seed " << seed << ", " << steps << " steps\n";
        TemplateDir dir(templates_, root_.file("outside/"), seed);
        dir.populate(30);
        ASSERT_EQ(importInto(maintained_, templates_).failure, 0);
        int maintainedSteps = 0;
        for (int i = 0; i < steps; ++i) {
            const std::string what = "step " + std::to_string(i) + ": " + dir.step();
            const ScanSummary kept = importInto(maintained_, templates_);
            ASSERT_EQ(kept.failure, 0) << what << ": " << kept.failureText;
            ASSERT_EQ(cli({"import", "--full", "--quiet", templates_}, whole_).status, 0);
            if (!kept.whole) ++maintainedSteps;
            expectAlike(what + (kept.whole ? " (imported whole)" : ""));
            if (HasFatalFailure()) return;
        }
        std::cout << maintainedSteps << " of " << steps << " imports rewrote only what changed\n";
        // Most steps change one file of thirty; those that renumber most templates import
        // whole, as they cost less so.
        EXPECT_GE(maintainedSteps, steps / 8);
    }

    TempDir root_;
    const std::string templates_ = root_.file("tpl/");
    const std::string maintained_ = root_.file("maintained");
    const std::string whole_ = root_.file("whole");
    test::RecordingMessages messages_;
};

// Twenty templates imported, settled, and then one of them edited.
class RecordTrust : public IncrementalImport {
protected:
    void SetUp() override {
        IncrementalImport::SetUp();
        fs::create_directories(templates_);
        for (int i = 0; i < 20; ++i)
            writeFile(templates_ + "t" + std::to_string(i) + ".tpl",
                      templateText("S" + std::to_string(i), 10));
        settle();
        ASSERT_EQ(importInto(maintained_, templates_).failure, 0);
        writeFile(templates_ + "t6.tpl", templateText("Edited", 12));
    }
    // The maintained catalogue holds what a whole import of the templates stores.
    void expectWholeImportsRows() {
        ASSERT_EQ(importInto(whole_, templates_, ScanOptions{true, {}}).failure, 0);
        EXPECT_EQ(rows(maintained_), rows(whole_));
    }
    std::string record() const { return maintained_ + "/" + ImportRecordFileName; }
};

TEST_F(RecordTrust, ARecordThatHoldsForTheCatalogueSparesTheUnchangedFiles) {
    const ScanSummary s = importInto(maintained_, templates_);
    EXPECT_FALSE(s.whole);
    EXPECT_EQ(s.filesRead, 1);
    expectWholeImportsRows();
}

TEST_F(RecordTrust, AMissingForeignDamagedStaleOrLyingRecordMeansAWholeImport) {
    struct Case {
        const char* what;
        std::function<void()> spoil;
    };
    const std::string before = test::readFile(record());
    const std::vector<Case> cases = {
        {"no record", [&] { fs::remove(record()); }},
        {"a foreign file", [&] { writeFile(record(), "hello\n"); }},
        {"a byte changed",
         [&] {
             std::string text = before;
             text[text.size() / 2] ^= 1;
             writeFile(record(), text);
         }},
        {"cut short", [&] { writeFile(record(), before.substr(0, before.size() - 9)); }},
        {"another program changed the catalogue",
         [&] {
             ASSERT_EQ(test::execOn(maintained_ + "/TEMPLATE.sqlite",
                                    "UPDATE TEMPLATE SET TEMPLATENAME = 'x' WHERE TEMPLATEID = 1"),
                       0);
         }},
        {"another directory was imported last",
         [&] {
             const std::string other = root_.file("other/");
             fs::create_directories(other);
             writeFile(other + "o.tpl", templateText("O", 2));
             ASSERT_EQ(importInto(maintained_, other).failure, 0);
         }},
        {"the record of an earlier import (a crash came between the two commits)",
         [&] {
             ASSERT_EQ(importInto(maintained_, templates_, ScanOptions{true, {}}).failure, 0);
             writeFile(record(), before);
         }},
        {"a record that lies about which file has which number",
         [&] {
             auto r = readImportRecord(record());
             ASSERT_TRUE(r);
             std::swap(r->files[0].name, r->files[1].name);
             ASSERT_TRUE(writeImportRecord(record(), *r));
         }},
        {"a record that lies about a template's prompts",
         [&] {
             auto r = readImportRecord(record());
             ASSERT_TRUE(r);
             r->files[3].prompts += 1;
             r->files[6].state = {};  // read again: its template is removed and counted
             r->files[3].state = {};
             ASSERT_TRUE(writeImportRecord(record(), *r));
         }},
    };
    const std::string saved = root_.file("saved");
    fs::create_directories(saved);
    for (const char* name : {"PROMPTS.sqlite", "TEMPLATE.sqlite", ImportRecordFileName})
        fs::copy_file(maintained_ + "/" + name, saved + "/" + name);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Copies get files of their own, which no record holds for: the files are put back.
        for (const char* name : {"PROMPTS.sqlite", "TEMPLATE.sqlite"}) {
            std::ofstream(maintained_ + "/" + name, std::ios::binary | std::ios::trunc)
                << test::readFile(saved + "/" + name);
        }
        ASSERT_EQ(importInto(maintained_, templates_, ScanOptions{true, {}}).failure, 0);
        writeFile(templates_ + "t6.tpl", templateText("Edited", 12));
        c.spoil();
        if (HasFatalFailure()) return;
        const ScanSummary s = importInto(maintained_, templates_);
        ASSERT_EQ(s.failure, 0) << s.failureText;
        EXPECT_TRUE(s.whole);
        expectWholeImportsRows();
        writeFile(templates_ + "t6.tpl", templateText("S6", 10));
        settle();
    }
}

TEST_F(RecordTrust, WholeWhenAskedFor) {
    const ScanSummary s = importInto(maintained_, templates_, ScanOptions{true, {}});
    EXPECT_TRUE(s.whole);
    EXPECT_EQ(s.filesRead, 20);
    expectWholeImportsRows();
}

// A change that leaves a file's size and times as they were (within one tick of the file
// system's clock) is caught by the racy rule; one the rule cannot see, by the names a watch
// passes.
TEST_F(RecordTrust, ChangesTheFileTimesCannotShowAreReadAgain) {
    const std::string edited = templates_ + "t2.tpl";
    for (const bool racy : {true, false}) {
        SCOPED_TRACE(racy ? "changed within the tick of the import" : "named by the watch");
        ASSERT_EQ(importInto(maintained_, templates_).failure, 0);
        std::string text = test::readFile(edited);
        text[text.find("%S2") + 1] = racy ? 'X' : 'Y';
        writeFile(edited, text);
        // The record now shows the file as it is, as if the change had come within the same
        // tick as the import's look at it.
        auto r = readImportRecord(record());
        ASSERT_TRUE(r);
        auto entry = std::find_if(r->files.begin(), r->files.end(),
                                  [](const RecordedFile& f) { return f.name == "t2.tpl"; });
        ASSERT_NE(entry, r->files.end());
        struct stat st {};
        ASSERT_EQ(::stat(edited.c_str(), &st), 0);
        entry->state.modified =
            std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
        entry->state.changed = std::int64_t{st.st_ctim.tv_sec} * 1'000'000'000 + st.st_ctim.tv_nsec;
        entry->state.inode = static_cast<std::int64_t>(st.st_ino);
        entry->state.size = st.st_size;
        // Without the racy window, only the name tells.
        if (!racy) r->started = entry->state.changed + 10'000'000'000;
        ASSERT_TRUE(writeImportRecord(record(), *r));
        ScanOptions options;
        if (!racy) options.changedNames = {"t2.tpl"};
        const ScanSummary s = importInto(maintained_, templates_, options);
        ASSERT_EQ(s.failure, 0);
        EXPECT_FALSE(s.whole);
        expectWholeImportsRows();
        settle();
    }
}

TEST_F(IncrementalImport, RandomChangesLeaveTheCatalogueAWholeImportMakes) {
    randomSteps(20261229, 60);
}

TEST_F(IncrementalImport, RandomChangesLeaveTheCatalogueAWholeImportMakesLong) {
    if (!longRun()) GTEST_SKIP() << "a long run: set VELLORAN_LONG=1";
    randomSteps(1, 220);
}

}  // namespace
}  // namespace velloran
