// velloran: the desktop program. The GUI thread runs Qt's event loop and the window service;
// the program thread runs the program initialiser and then the frame until the frame closes.
#include <QApplication>
#include <QIcon>

#include <cstdlib>

#include "platform/qt/qt_window_service.h"
#include "shell/program.h"
#include "shell/screenshots.h"
#include "shell/start_up.h"

int main(int argc, char** argv) {
    velloran::nameProgram();
    if (const auto status = velloran::answerCommandLine(argc, argv)) return *status;
    const auto app = velloran::openApplication(argc, argv);
    if (!app) return 1;
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128, 256}) icon.addFile(QString(":/icons/%1.png").arg(size));
    QApplication::setWindowIcon(icon);
    velloran::qt::QtWindowService service;
    const char* screenshots = std::getenv("VELLORAN_SCREENSHOTS");
    // The screenshot run shows the frame at its defined size, whatever the user made of it.
    service.rememberFrameGeometry(screenshots == nullptr);
    return velloran::runDesktopProgram(service, [&service, screenshots] {
        if (screenshots != nullptr) velloran::scheduleScreenshots(service, QString::fromLocal8Bit(screenshots));
    });
}
