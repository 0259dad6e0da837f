#include "shell/program.h"

#include <QApplication>
#include <QIcon>
#include <QString>

#include <cstddef>

#include "catalogue/prompt_search.h"
#include "catalogue/tables.h"
#include "platform/qt/qt_window_service.h"
#include "shell/frame.h"
#include "shell/start_up.h"
#include "shell/warning_boxes.h"

namespace velloran {

namespace {

constexpr std::size_t ProgramStackBytes = 1 << 20;

// Clears the catalogue's record buffers before the frame opens.
void programInitialiser(int phase) {
    if (phase != 0) return;
    TEM.clear();
    PRO.clear();
}

}  // namespace

int runDesktopProgram(qt::QtWindowService& service, const std::function<void()>& started) {
    service.runProgram(
        [] {
            programInitialiser(0);
            FrameWindow();
            // Every window has closed: a refresh of the search index still running ends now.
            stopSearchIndexRefresh();
        },
        ProgramStackBytes);
    if (started) started();
    return QApplication::exec();
}

int runDesktop(int& argc, char** argv, const DesktopRun& run) {
    nameProgram();
    if (const auto status = answerCommandLine(argc, argv)) return *status;
    const OpenedApplication opened = openApplication(argc, argv);
    if (!opened.application) return opened.status;
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QString(":/icons/%1.png").arg(size));
    QApplication::setWindowIcon(icon);
    qt::QtWindowService service;
    showWarningsAsBoxes();
    service.rememberFrameGeometry(run.rememberFrame);
    return runDesktopProgram(service, [&service, &run] {
        if (run.started) run.started(service);
    });
}

}  // namespace velloran
