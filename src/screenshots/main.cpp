// velloran-screenshots: the desktop program with the screenshot run. It starts as the program
// does, with the frame at its defined size whatever the user made of it, saves a picture of
// each window into OUTPUT-DIR and ends. Built for scripts/screenshots; never installed.
//
//   velloran-screenshots OUTPUT-DIR [Qt's options]
#include <QString>

#include <cstdio>
#include <string_view>

#include "screenshots/screenshot_run.h"
#include "shell/program.h"

int main(int argc, char** argv) {
    constexpr const char* Usage = "usage: velloran-screenshots OUTPUT-DIR [Qt's options]\n";
    const std::string_view first = argc > 1 ? argv[1] : "";
    if (first == "-h" || first == "--help") {
        std::fputs(Usage, stdout);
        return 0;
    }
    if (first.empty() || first.front() == '-') {
        std::fputs(Usage, stderr);
        return 2;
    }
    const QString directory = QString::fromLocal8Bit(argv[1]);
    // The rest of the command line is the program's, as if the directory had not been there.
    argv[1] = argv[0];
    int rest = argc - 1;
    velloran::DesktopRun run;
    run.rememberFrame = false;
    run.started = [directory](velloran::qt::QtWindowService& service) {
        velloran::scheduleScreenshots(service, directory);
    };
    return velloran::runDesktop(rest, argv + 1, run);
}
