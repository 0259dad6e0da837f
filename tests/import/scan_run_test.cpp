#include "import/scan_run.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "catalogue/catalogue_files.h"
#include "catalogue/tables.h"
#include "platform/share_lock.h"
#include "platform/storage/view.h"
#include "support/catalogue_dump.h"
#include "support/messages.h"
#include "support/repeat.h"
#include "support/store_check.h"
#include "support/temp_dir.h"

namespace velloran {
namespace {

using test::repeat;

namespace fs = std::filesystem;
using test::CurrentDir;
using test::RecordingMessages;
using test::StoredPrompt;
using test::storedPrompts;
using test::StoredTemplate;
using test::storedTemplates;
using test::TempDir;

using Counts = std::tuple<std::int32_t, std::int32_t, std::int32_t, std::int32_t>;
// listed, templates recorded, prompts recorded, skipped
Counts counts(const ScanSummary& s) {
    return {s.filesListed, s.templatesRecorded, s.promptsRecorded, s.filesSkipped};
}

// Records what the run does to the Read-templates window's controls.
class RecordingDisplay final : public ScanDisplay {
public:
    void showProcessing(bool shown) override {
        events.push_back(shown ? "processing shown" : "processing hidden");
    }
    void setProcessingText(std::string_view text) override {
        events.push_back("text " + std::string(text));
    }
    void showProgress(bool shown) override {
        events.push_back(shown ? "progress shown" : "progress hidden");
    }
    void setProgress(int value) override { events.push_back("progress " + std::to_string(value)); }
    void fileSkipped(std::string_view path, SkipReason reason) override {
        skipped.emplace_back(path, reason);
    }

    std::vector<std::string> events;
    std::vector<std::pair<std::string, SkipReason>> skipped;
};

// The catalogue lies in the temporary directory; the templates in its subdirectory "tpl".
class ScanRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(tpl_);
        openCatalogue(filesOpened_);
        TEM.clear();
        PRO.clear();
    }
    void TearDown() override {
        closeCatalogue(filesOpened_);
        EXPECT_TRUE(test::catalogueIsSound(dir_.path()));
        EXPECT_TRUE(messages_.shown.empty()) << "the run never shows a message";
    }

    // Writes a template file into tpl/ and returns its path.
    std::string write(std::string_view name, std::string_view content) {
        return dir_.write("tpl/" + std::string(name), content);
    }
    ScanSummary scan(std::string_view directoryText) {
        display_.events.clear();
        display_.skipped.clear();
        return runScan(directoryText, listing_, file_, display_);
    }

    TempDir dir_;
    CurrentDir cd_{dir_.path()};
    RecordingMessages messages_;
    std::int32_t filesOpened_ = 0;
    const std::string tpl_ = dir_.path() + "/tpl/";  // the directory text of most runs
    Queue<DirectoryEntry> listing_;
    TextFile file_;
    RecordingDisplay display_;
};

TEST_F(ScanRunTest, ReadsTheTemplateFilesInNameOrder) {
    write("B.tpl",
          "#TEMPLATE(B,'Bee')\r\n\r\n#PROMPT('b',TEXT),%B\r\n#PROMPT('again',TEXT),%b\r\n");
    write("A.tpw", "#TEMPLATE(A,'Ay')\n#PROMPT('a',TEXT),%A");  // last line without LF
    write("X.TPL", "#TEMPLATE(X,'Ex')\n");
    write("a.tpl", "#TEMPLATE(a,'lower')\n");
    // Not template files: another extension, a hidden file, a directory, a dangling link.
    write("notes.txt", "#TEMPLATE(N,'notes')\n");
    write(".hidden.tpl", "#TEMPLATE(H,'hidden')\n");
    write("sub.tpl/inner.tpl", "#TEMPLATE(I,'inner')\n");
    fs::create_symlink(tpl_ + "nowhere", tpl_ + "gone.tpl");

    EXPECT_EQ(counts(scan(tpl_)), Counts(4, 4, 2, 0));
    // Byte order: upper-case names before lower-case ones.
    const std::vector<StoredTemplate> templates{{1, tpl_ + "A.tpw", "Ay"},
                                                {2, tpl_ + "B.tpl", "Bee"},
                                                {3, tpl_ + "X.TPL", "Ex"},
                                                {4, tpl_ + "a.tpl", "lower"}};
    EXPECT_EQ(storedTemplates(), templates);
    const std::vector<StoredPrompt> prompts{{1, 2, "%A", "a", "TEXT"}, {2, 3, "%B", "b", "TEXT"}};
    EXPECT_EQ(storedPrompts(), prompts);
    EXPECT_TRUE(listing_.empty());
    EXPECT_FALSE(file_.isOpen());
}

TEST_F(ScanRunTest, OnlyFilesWithALineAreNumbered) {
    write("A.tpl", "");
    write("B.tpl", "#TEMPLATE(B,'b')\n#PROMPT('x',TEXT),%X\n");
    write("C.tpl", "\n");  // one blank line: a template without a name

    EXPECT_EQ(counts(scan(tpl_)), Counts(3, 2, 1, 1));
    const std::vector<StoredTemplate> templates{{1, tpl_ + "B.tpl", "b"}, {2, tpl_ + "C.tpl", ""}};
    EXPECT_EQ(storedTemplates(), templates);
    EXPECT_EQ(storedPrompts(), (std::vector<StoredPrompt>{{1, 2, "%X", "x", "TEXT"}}));
}

TEST_F(ScanRunTest, ShowsProgressFileByFile) {
    for (const char* name : {"d.tpl", "a.tpl", "c.tpl", "b.tpl"}) write(name, "#TEMPLATE(T)\n");
    scan(tpl_);
    const std::vector<std::string> expected{
        "processing shown", "progress 0",  "progress shown",  "text a.tpl",        "progress 25",
        "text b.tpl",       "progress 50", "text c.tpl",      "progress 75",       "text d.tpl",
        "progress 100",     "progress 0",  "progress hidden", "processing hidden",
    };
    // The processing text is not cleared at the end: it keeps the last name while hidden.
    EXPECT_EQ(display_.events, expected);
}

TEST_F(ScanRunTest, DirectoryWithOnlyAnEmptyTemplateLeavesTheCatalogueEmpty) {
    write("empty.tpl", "");
    EXPECT_EQ(counts(scan(tpl_)), Counts(1, 0, 0, 1));
    EXPECT_TRUE(storedTemplates().empty());
    EXPECT_TRUE(storedPrompts().empty());
    const std::vector<std::string> expected{
        "processing shown", "progress 0", "progress shown",  "text empty.tpl",
        "progress 100",     "progress 0", "progress hidden", "processing hidden",
    };
    EXPECT_EQ(display_.events, expected);
}

TEST_F(ScanRunTest, MissingDirectoryLeavesTheCatalogueEmpty) {
    write("a.tpl", "#TEMPLATE(A,'a')\n#PROMPT('x',TEXT),%X\n");
    scan(tpl_);
    ASSERT_EQ(storedTemplates().size(), 1u);

    for (const std::string& text : {dir_.path() + "/missing/", tpl_ + "a.tpl/"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(counts(scan(text)), Counts(0, 0, 0, 0));
        EXPECT_TRUE(storedTemplates().empty());
        EXPECT_TRUE(storedPrompts().empty());
        const std::vector<std::string> expected{"processing shown", "progress 0", "progress hidden",
                                                "processing hidden"};
        EXPECT_EQ(display_.events, expected);
    }
}

TEST_F(ScanRunTest, RunningTwiceGivesTheSameCatalogue) {
    write("one.tpl", "#TEMPLATE(One,'one')\n#PROMPT('a',TEXT),%A\n#PROMPT('b',CHECK),%B\n");
    write("two.tpl", "#TEMPLATE(Two,'two')\n#PROMPT('a',TEXT),%A\n");
    write("empty.tpl", "");
    const auto first = counts(scan(tpl_));
    const auto templates = storedTemplates();
    const auto prompts = storedPrompts();
    ASSERT_EQ(templates.size(), 2u);
    ASSERT_EQ(prompts.size(), 3u);

    EXPECT_EQ(counts(scan(tpl_)), first);
    EXPECT_EQ(storedTemplates(), templates);
    EXPECT_EQ(storedPrompts(), prompts);
}

TEST_F(ScanRunTest, DirectoryTextMayEndInTheStartOfTheNames) {
    // "<dir>/tp" lists the files of <dir> whose names begin with "tp"; each is read and stored
    // under its own path.
    dir_.write("tpx.tpl", "#TEMPLATE(X,'x')\n#PROMPT('x',TEXT),%X\n");
    dir_.write("tptpx.tpl", "#TEMPLATE(Y,'y')\n#PROMPT('y',TEXT),%Y\n");
    dir_.write("other.tpl", "#TEMPLATE(O,'other')\n");
    write("tpl.tpl", "#TEMPLATE(T,'inside')\n");
    struct Case {
        std::string text;
        std::string directory;  // where the files lie, as the catalogue names them
    } const cases[] = {
        {dir_.path() + "/tp", dir_.path() + "/"},
        {"tp", ""},                                  // the current directory
        {dir_.path() + "/tp  ", dir_.path() + "/"},  // trailing blanks dropped first
        // A directory's name without '/' is the start of names too: "tpl*.tp*" beside it.
        {dir_.path() + "/tpl", dir_.path() + "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("[" + c.text + "]");
        const bool directoryName = c.text.ends_with("/tpl");
        if (directoryName) dir_.write("tplx.tpl", "#TEMPLATE(L,'beside')\n");
        // The catalogue of another run, which the run replaces.
        scan(tpl_);
        const ScanSummary summary = scan(c.text);
        EXPECT_TRUE(display_.skipped.empty());
        if (directoryName) {
            EXPECT_EQ(counts(summary), Counts(1, 1, 0, 0));
            EXPECT_EQ(storedTemplates(),
                      (std::vector<StoredTemplate>{{1, c.directory + "tplx.tpl", "beside"}}));
            continue;
        }
        EXPECT_EQ(counts(summary), Counts(2, 2, 2, 0));
        const std::vector<StoredTemplate> templates{{1, c.directory + "tptpx.tpl", "y"},
                                                    {2, c.directory + "tpx.tpl", "x"}};
        EXPECT_EQ(storedTemplates(), templates);
        const std::vector<StoredPrompt> prompts{{1, 2, "%Y", "y", "TEXT"},
                                                {2, 2, "%X", "x", "TEXT"}};
        EXPECT_EQ(storedPrompts(), prompts);
    }
}

TEST_F(ScanRunTest, NameEndingInABlankIsSkippedUnreadForWhatItIs) {
    // Stored without its blank, the path would name "Base.tpl", another file, or none.
    write("Base.tpl", "#TEMPLATE(Base,'plain')\n#PROMPT('a',TEXT),%A\n");
    write("Base.tpl ", "#TEMPLATE(Blank,'blank')\n#PROMPT('b',TEXT),%B\n");
    write("Lone.tpl  ", "#TEMPLATE(Lone,'lone')\n");

    EXPECT_EQ(counts(scan(tpl_)), Counts(3, 1, 1, 2));
    EXPECT_EQ(storedTemplates(), (std::vector<StoredTemplate>{{1, tpl_ + "Base.tpl", "plain"}}));
    EXPECT_EQ(storedPrompts(), (std::vector<StoredPrompt>{{1, 2, "%A", "a", "TEXT"}}));
    const std::vector<std::pair<std::string, SkipReason>> skipped{
        {tpl_ + "Base.tpl ", SkipReason::NameEndsInBlank},
        {tpl_ + "Lone.tpl  ", SkipReason::NameEndsInBlank}};
    EXPECT_EQ(display_.skipped, skipped);
}

TEST_F(ScanRunTest, TrailingBlanksOfTheDirectoryTextAreDropped) {
    dir_.write("here.tpl", "#TEMPLATE(H,'here')\n");
    write("there.tpl", "#TEMPLATE(T,'there')\n");
    struct Case {
        std::string text;
        std::string file;
    } const cases[] = {
        {"", "here.tpl"},  // the current directory, files opened by their bare names
        {"   ", "here.tpl"},
        {tpl_ + "   ", tpl_ + "there.tpl"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("[" + c.text + "]");
        EXPECT_EQ(counts(scan(c.text)), Counts(1, 1, 0, 0));
        const auto templates = storedTemplates();
        ASSERT_EQ(templates.size(), 1u);
        EXPECT_EQ(templates[0].file, c.file);
    }
}

TEST_F(ScanRunTest, FileWhosePathClashesKeepsNoPrompts) {
    // The two paths differ only in letter case, so the second cannot be recorded: its prompts
    // must neither be stored under a number no template owns nor go to the next file.
    write("Base.tpl", "#TEMPLATE(Base,'upper')\n#PROMPT('a',TEXT),%A\n");
    write("base.tpl", "#TEMPLATE(base,'lower')\n#PROMPT('b',TEXT),%B\n#PROMPT('c',TEXT),%C\n");
    write("c.tpl", "#TEMPLATE(C,'c')\n#PROMPT('d',TEXT),%D\n");

    EXPECT_EQ(counts(scan(tpl_)), Counts(3, 2, 2, 1));
    const std::vector<StoredTemplate> templates{{1, tpl_ + "Base.tpl", "upper"},
                                                {2, tpl_ + "c.tpl", "c"}};
    EXPECT_EQ(storedTemplates(), templates);
    const std::vector<StoredPrompt> prompts{{1, 2, "%A", "a", "TEXT"}, {2, 2, "%D", "d", "TEXT"}};
    EXPECT_EQ(storedPrompts(), prompts);
}

TEST_F(ScanRunTest, TemplatesAreOpenedForReadingOnly) {
    const auto readOnly = write("a.tpl", "#TEMPLATE(A,'read-only')\n#PROMPT('a',TEXT),%A\n");
    ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
    // Another reader that lets others read (the template viewer, say) holds b.tpl open.
    const auto held = write("b.tpl", "#TEMPLATE(B,'held')\n#PROMPT('b',TEXT),%B\n");
    TextFile viewer;
    viewer.setName(held);
    viewer.open(open_mode::ReadOnly | open_mode::DenyWrite);
    ASSERT_EQ(lastError(), error::NoError);

    EXPECT_EQ(counts(scan(tpl_)), Counts(2, 2, 2, 0));
    const std::vector<StoredTemplate> templates{{1, readOnly, "read-only"}, {2, held, "held"}};
    EXPECT_EQ(storedTemplates(), templates);
    viewer.close();
}

TEST_F(ScanRunTest, FileAnotherProgramKeepsLockedIsSkippedNotWaitedForForGood) {
    write("a.tpl", "#TEMPLATE(A,'a')\n#PROMPT('a',TEXT),%A\n");
    const auto held = write("b.tpl", "#TEMPLATE(B,'locked')\n#PROMPT('b',TEXT),%B\n");
    write("c.tpl", "#TEMPLATE(C,'c')\n#PROMPT('c',TEXT),%C\n");
    // Another program takes the file's whole-file lock and keeps it.
    const int holder = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);

    EXPECT_EQ(counts(scan(tpl_)), Counts(3, 2, 2, 1));
    const std::vector<StoredTemplate> templates{{1, tpl_ + "a.tpl", "a"}, {2, tpl_ + "c.tpl", "c"}};
    EXPECT_EQ(storedTemplates(), templates);
    ::close(holder);
}

TEST_F(ScanRunTest, UnreadableFileIsSkipped) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    const auto locked = write("a.tpl", "#TEMPLATE(A,'a')\n#PROMPT('a',TEXT),%A\n");
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    write("b.tpl", "#TEMPLATE(B,'b')\n#PROMPT('b',TEXT),%B\n");

    EXPECT_EQ(counts(scan(tpl_)), Counts(2, 1, 1, 1));
    EXPECT_EQ(storedTemplates(), (std::vector<StoredTemplate>{{1, tpl_ + "b.tpl", "b"}}));
    EXPECT_EQ(storedPrompts(), (std::vector<StoredPrompt>{{1, 2, "%B", "b", "TEXT"}}));
}

TEST_F(ScanRunTest, PathOverTheWidthIsSkipped) {
    // A directory text of 250 characters: "a.tpl" makes a path of exactly 255 characters.
    std::string deep = dir_.path() + "/";
    if (deep.size() > 240) GTEST_SKIP() << "temporary directory path too long";
    while (deep.size() < 250) {
        const auto room = 250 - deep.size() - 1;  // one for the separator
        deep += std::string(std::min<std::size_t>(room, 100), 'd') + "/";
    }
    ASSERT_EQ(deep.size(), 250u);
    fs::create_directories(deep);
    auto put = [&](const std::string& name, const std::string& content) {
        dir_.write(deep.substr(dir_.path().size() + 1) + name, content);
    };
    const std::string e = "\xC3\xA9";  // é: 255 characters in 256 bytes with the directory
    const std::string longName = repeat("x", 200) + ".tpl";
    put("a.tpl", "#TEMPLATE(A,'fits')\n#PROMPT('a',TEXT),%A\n");
    put(e + ".tpl", "#TEMPLATE(E,'fits too')\n#PROMPT('e',TEXT),%E\n");
    put("abc.tpl", "#TEMPLATE(C,'too long')\n#PROMPT('c',TEXT),%C\n");
    put(longName, "#TEMPLATE(X,'far too long')\n#PROMPT('x',TEXT),%X\n");
    // What "abc.tpl"'s path cut to 255 characters names; it is not a template file itself.
    put("abc.t", "#TEMPLATE(W,'wrong file')\n#PROMPT('w',TEXT),%W\n");

    EXPECT_EQ(counts(scan(deep)), Counts(4, 2, 2, 2));
    const std::vector<StoredTemplate> templates{{1, deep + "a.tpl", "fits"},
                                                {2, deep + e + ".tpl", "fits too"}};
    EXPECT_EQ(storedTemplates(), templates);
    const std::vector<StoredPrompt> prompts{{1, 2, "%A", "a", "TEXT"}, {2, 2, "%E", "e", "TEXT"}};
    EXPECT_EQ(storedPrompts(), prompts);
    // The processing text shows the first 128 characters of a name.
    const std::vector<std::string> texts{"text a.tpl", "text abc.tpl", "text " + repeat("x", 128),
                                         "text " + e + ".tpl"};
    std::vector<std::string> shown;
    for (const auto& event : display_.events) {
        if (event.starts_with("text ")) shown.push_back(event);
    }
    EXPECT_EQ(shown, texts);
}

TEST_F(ScanRunTest, BinaryFileDoesNotHarmTheCatalogue) {
    std::string junk = "#TEMPLATE(J,'Junk')\n";
    junk += std::string("\0\x01\xFF#PROMPT('nul',TEXT),%Nul\0\n", 29);
    junk += repeat("z", 5 * 1024 * 1024) + "#PROMPT('late',TEXT),%Late\n";  // beyond the record
    junk += "#PROMPT('after',TEXT),%After\n";
    junk += std::string(1000, '\0') + "\n\xFF\xFE\n";
    write("x.tpl", junk);
    write("y.tpl", "#TEMPLATE(Y,'y')\n#PROMPT('y',TEXT),%Y\n");

    EXPECT_EQ(counts(scan(tpl_)), Counts(2, 2, 3, 0));
    const std::vector<StoredTemplate> templates{{1, tpl_ + "x.tpl", "Junk"},
                                                {2, tpl_ + "y.tpl", "y"}};
    EXPECT_EQ(storedTemplates(), templates);
    const auto prompts = storedPrompts();
    ASSERT_EQ(prompts.size(), 3u);
    // The NUL line is not valid UTF-8; NUL is stored as U+FFFD.
    EXPECT_EQ(prompts[0], (StoredPrompt{1, 4, "%After", "after", "TEXT"}));
    EXPECT_EQ(prompts[1], (StoredPrompt{1, 2, "%Nul\xEF\xBF\xBD", "nul", "TEXT"}));
    EXPECT_EQ(prompts[2], (StoredPrompt{2, 2, "%Y", "y", "TEXT"}));
}

TEST_F(ScanRunTest, TextThatIsNotUtf8IsReadAsWindows1252) {
    write("cafe.tpl", "#TEMPLATE(C,'Caf\xE9')\n"
                      "#PROMPT('Gr\xF6\xDF"
                      "e \x80',TEXT),%Gr\xF6\xDF"
                      "e\n"
                      "#PROMPT('Gr\xC3\xB6\xC3\x9F"
                      "e',TEXT),%Utf8\n");

    scan(tpl_);
    EXPECT_EQ(storedTemplates(),
              (std::vector<StoredTemplate>{{1, tpl_ + "cafe.tpl", "Caf\xC3\xA9"}}));
    const std::vector<StoredPrompt> prompts{
        {1, 2,
         "%Gr\xC3\xB6\xC3\x9F"
         "e",
         "Gr\xC3\xB6\xC3\x9F"
         "e \xE2\x82\xAC",
         "TEXT"},
        {1, 3, "%Utf8",
         "Gr\xC3\xB6\xC3\x9F"
         "e",
         "TEXT"},
    };
    EXPECT_EQ(storedPrompts(), prompts);
}

}  // namespace
}  // namespace velloran
