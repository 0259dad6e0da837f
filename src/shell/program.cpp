#include "shell/program.h"

#include <QApplication>

#include <cstddef>

#include "catalogue/tables.h"
#include "platform/qt/qt_window_service.h"
#include "shell/frame.h"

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
        },
        ProgramStackBytes);
    if (started) started();
    return QApplication::exec();
}

}  // namespace velloran
