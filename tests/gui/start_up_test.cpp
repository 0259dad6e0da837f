// The desktop program run as a user runs it from a shell: what it answers without a display,
// and the line it ends with when it has none to show its windows on.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>

#include <string>
#include <vector>

#include "support/gui.h"
#include "support/temp_dir.h"

namespace velloran {
namespace {

struct Outcome {
    int status = -1;
    QString out, err;
};

// Runs the program with nothing in its environment but a home, a path and `extra`.
Outcome runProgram(const QStringList& args,
                   const std::vector<std::pair<QString, QString>>& extra = {},
                   const QString& outputFile = {}) {
    test::ensureApplication();
    const test::TempDir home;
    QProcessEnvironment environment;
    environment.insert("HOME", QString::fromStdString(home.path()));
    environment.insert("PATH", "/usr/bin:/bin");
    for (const auto& [name, value] : extra) environment.insert(name, value);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(QString::fromStdString(home.path()));
    if (!outputFile.isEmpty()) process.setStandardOutputFile(outputFile);
    process.start(VELLORAN_PROGRAM, args);
    Outcome run;
    // A program that does not answer these options opens its frame instead and never ends.
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "the program did not end: " << args.join(' ').toStdString();
        return run;
    }
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

TEST(StartUpTest, HelpAndVersionAreAnsweredWithoutADisplay) {
    struct Case {
        QStringList args;
        QStringList shown;  // lines the output holds
    };
    const QString version = QString("velloran ") + VELLORAN_VERSION;
    const Case cases[] = {
        {{"--help"}, {"  -h, --help", "  --help-all", "  -v, --version"}},
        {{"-h"}, {"  -h, --help"}},
        {{"--version"}, {version}},
        {{"-v"}, {version}},
        // Qt's own options too, although they are the window system's.
        {{"--help-all"}, {"  -v, --version", "  --platform", "  --reverse"}},
        // Qt's options before ours are left alone.
        {{"-platform", "xcb", "--version"}, {version}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Outcome run = runProgram(c.args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        const QStringList lines = run.out.split('\n');
        for (const auto& shown : c.shown) {
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                    [&](const QString& line) { return line.startsWith(shown); }))
                << shown.toStdString() << " in\n"
                << run.out.toStdString();
        }
        if (c.args.contains("--help")) {
            EXPECT_TRUE(run.out.startsWith("Usage: ")) << run.out.toStdString();
        }
        if (c.args.contains("-v") || c.args.contains("--version")) {
            EXPECT_EQ(run.out, version + "\n");
        }
    }
}

TEST(StartUpTest, AnAnswerThatCannotBeWrittenFails) {
    for (const QString option : {"--help", "--version"}) {
        const Outcome run = runProgram({option}, {}, "/dev/full");
        EXPECT_EQ(run.status, 1) << option.toStdString();
        EXPECT_TRUE(run.err.startsWith("velloran: write error: ")) << run.err.toStdString();
    }
}

TEST(StartUpTest, WithoutADisplayOneLineSaysWhatToDo) {
    struct Case {
        const char* what;
        QStringList args;
        std::vector<std::pair<QString, QString>> environment;
        QString named;  // what the line names of what was tried
    };
    const Case cases[] = {
        {"nothing set", {}, {}, "DISPLAY"},
        {"empty values",
         {},
         {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}},
         "DISPLAY"},
        // A word of Qt's own that holds the letters of our options starts the program too.
        {"Qt's -reverse", {"-reverse"}, {}, "DISPLAY"},
        // No X server answers at this display.
        {"a display nobody serves", {}, {{"DISPLAY", ":65123"}}, "DISPLAY=:65123"},
        {"a window system that needs one", {}, {{"QT_QPA_PLATFORM", "xcb"}}, "QT_QPA_PLATFORM=xcb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome run = runProgram(c.args, c.environment);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.startsWith("velloran: ")) << run.err.toStdString();
        for (const QString& word : {QString("xvfb-run"), QString("QT_QPA_PLATFORM"), c.named}) {
            EXPECT_TRUE(run.err.contains(word))
                << word.toStdString() << " in " << run.err.toStdString();
        }
        EXPECT_FALSE(run.err.contains("Reinstalling")) << run.err.toStdString();
    }
}

TEST(StartUpTest, AnArgumentThatIsNeitherQtsNorOursIsRefused) {
    struct Case {
        const char* what;
        QStringList args;
        std::vector<std::pair<QString, QString>> environment;
        QString named;  // the argument the line names
    };
    const std::vector<std::pair<QString, QString>> offscreen = {{"QT_QPA_PLATFORM", "offscreen"}};
    const Case cases[] = {
        {"an unknown option without a display", {"--bogus"}, {}, "'--bogus'"},
        {"a file without a display", {"somefile"}, {}, "'somefile'"},
        {"after Qt's option and its value", {"-style", "fusion", "-x"}, {}, "'-x'"},
        {"an unknown option", {"--bogus"}, offscreen, "'--bogus'"},
        {"a file", {"somefile"}, offscreen, "'somefile'"},
        // The application takes its own options away; what is left is named.
        {"after Qt's own options",
         {"-reverse", "-style", "fusion", "--bogus"},
         offscreen,
         "'--bogus'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome run = runProgram(c.args, c.environment);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.startsWith("velloran: ")) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.named)) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("velloran --help")) << run.err.toStdString();
    }
}

}  // namespace
}  // namespace velloran
