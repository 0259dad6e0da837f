#include "shell/start_up.h"

#include <QApplication>
#include <QCommandLineParser>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace velloran {

namespace {

constexpr const char* ProgramName = "velloran";
constexpr const char* Description =
    "Catalogue and browse the prompts of a directory of generator templates.";

bool writeOut(const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    const bool written = std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()),
                                     stdout) == static_cast<std::size_t>(bytes.size()) &&
                         std::fflush(stdout) == 0;
    if (!written) std::fprintf(stderr, "%s: write error: %s\n", ProgramName, std::strerror(errno));
    return written;
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Whether the environment or Qt's own options name a display or a window system to use.
bool displayNamed(int argc, char** argv) {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        if (!environment(name).empty()) return true;
    }
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        for (const char* option : {"-platform", "--platform", "-display", "--display"}) {
            if (argument == option || argument.rfind(std::string(option) + "=", 0) == 0)
                return true;
        }
    }
    return false;
}

constexpr const char* WhatToDo =
    "run it under xvfb-run, or set QT_QPA_PLATFORM (offscreen shows no window)";

// The display the window system was asked for, as the user set it.
std::string displayTried() {
    for (const char* name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"}) {
        if (const std::string value = environment(name); !value.empty())
            return std::string(name) + "=" + value;
    }
    return "named on the command line";
}

// Messages of the window system while the application opens: held back, and passed on once
// it has opened; when it cannot open, one line of ours takes the place of all of them.
struct HeldMessage {
    QtMsgType type;
    std::string file, function, category;
    int line;
    QString text;
};
std::vector<HeldMessage> held;
QtMessageHandler passOn = nullptr;

void holdMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg && text.contains("platform plugin")) {
        std::fprintf(stderr, "%s: cannot show its windows on the display (%s): %s\n", ProgramName,
                     displayTried().c_str(), WhatToDo);
        std::fflush(stderr);
        std::_Exit(1);
    }
    if (type == QtFatalMsg) {
        qInstallMessageHandler(passOn);
        qt_message_output(type, context, text);
        return;
    }
    held.push_back({type, context.file != nullptr ? context.file : "",
                    context.function != nullptr ? context.function : "",
                    context.category != nullptr ? context.category : "", context.line, text});
}

// Qt's own options of the window system and the widgets, as the application takes them away
// from the arguments: those that take the next argument as their value, and those that do not.
// Used only to tell a wrong argument without a display to open the application on.
constexpr const char* QtOptionsWithValue[] = {"platform",
                                              "platformpluginpath",
                                              "platformtheme",
                                              "plugin",
                                              "qwindowgeometry",
                                              "geometry",
                                              "qwindowtitle",
                                              "title",
                                              "qwindowicon",
                                              "icon",
                                              "session",
                                              "display",
                                              "name",
                                              "style",
                                              "stylesheet"};
constexpr const char* QtFlags[] = {"reverse", "testability", "widgetcount",
                                   "nograb",  "dograb",      "sync"};

// The option's name without its dashes and any "=value".
std::string optionName(const std::string& argument) {
    std::string name = argument.substr(argument.rfind("--", 0) == 0 ? 2 : 1);
    return name.substr(0, name.find('='));
}

// The first argument that neither this program nor Qt takes, or none.
std::optional<std::string> unknownArgument(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.size() < 2 || argument[0] != '-') return argument;
        const std::string name = optionName(argument);
        const auto named = [&name](const char* option) { return name == option; };
        if (std::any_of(std::begin(QtFlags), std::end(QtFlags), named)) continue;
        if (std::any_of(std::begin(QtOptionsWithValue), std::end(QtOptionsWithValue), named)) {
            if (argument.find('=') == std::string::npos) ++i;
            continue;
        }
        if (name.rfind("qmljsdebugger", 0) == 0) continue;
        return argument;
    }
    return std::nullopt;
}

// The one line that refuses an argument; the program takes none of its own.
int refuse(const std::string& argument) {
    if (argument.size() > 1 && argument[0] == '-') {
        std::fprintf(stderr, "%s: unknown option '%s' (try '%s --help')\n", ProgramName,
                     argument.c_str(), ProgramName);
    } else {
        std::fprintf(stderr, "%s: takes no arguments, but was given '%s' (try '%s --help')\n",
                     ProgramName, argument.c_str(), ProgramName);
    }
    return 2;
}

}  // namespace

void nameProgram() {
    QCoreApplication::setOrganizationName(ProgramName);
    QCoreApplication::setApplicationName(ProgramName);
    QCoreApplication::setApplicationVersion(VELLORAN_VERSION);
}

std::optional<int> answerCommandLine(int& argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    parser.setApplicationDescription(Description);
    // Qt's own options are single-dash words ("-reverse", "-stylesheet"): never letters of ours.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    // Options unknown here are Qt's, for the application to take, or ignored as before.
    (void)parser.parse(arguments);
    if (parser.isSet("help-all")) {
        // Only the application knows Qt's own options; it needs no display to list them.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // What that window system says as it starts (no runtime directory, say) is no answer.
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        const QApplication application(argc, argv);
        qInstallMessageHandler(nullptr);
        parser.process(application);  // shows the help and ends the program
        return 0;
    }
    if (!parser.isSet(help) && !parser.isSet(version)) return std::nullopt;
    const QCoreApplication application(argc, argv);
    const QString text = parser.isSet(help) ? parser.helpText()
                                            : QCoreApplication::applicationName() + " " +
                                                  QCoreApplication::applicationVersion() + "\n";
    return writeOut(text) ? 0 : 1;
}

OpenedApplication openApplication(int& argc, char** argv) {
    if (!displayNamed(argc, argv)) {
        if (const auto wrong = unknownArgument(argc, argv)) return {nullptr, refuse(*wrong)};
        std::fprintf(stderr,
                     "%s: needs a display to show its windows, and neither DISPLAY nor "
                     "WAYLAND_DISPLAY is set: %s\n",
                     ProgramName, WhatToDo);
        return {nullptr, 1};
    }
    passOn = qInstallMessageHandler(holdMessage);
    auto application = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(passOn);
    // The application has taken its own options away: what is left is no argument of ours,
    // and the one line that says so takes the place of what the window system said.
    if (argc > 1) {
        held.clear();
        return {nullptr, refuse(argv[1])};
    }
    for (const HeldMessage& message : held) {
        const QMessageLogContext context(message.file.c_str(), message.line,
                                         message.function.c_str(), message.category.c_str());
        qt_message_output(message.type, context, message.text);
    }
    held.clear();
    return {std::move(application), 0};
}

}  // namespace velloran
