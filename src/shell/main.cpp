// velloran: the desktop program. The GUI thread runs Qt's event loop and the window service;
// the program thread runs the program initialiser and then the frame until the frame closes.
#include <QApplication>
#include <QIcon>

#include <cstdlib>

#include "platform/qt/qt_window_service.h"
#include "shell/program.h"
#include "shell/screenshots.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Velloran");
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128, 256}) icon.addFile(QString(":/icons/%1.png").arg(size));
    QApplication::setWindowIcon(icon);
    velloran::qt::QtWindowService service;
    return velloran::runDesktopProgram(service, [&service] {
        if (const char* directory = std::getenv("VELLORAN_SCREENSHOTS"); directory != nullptr) {
            velloran::scheduleScreenshots(service, QString::fromLocal8Bit(directory));
        }
    });
}
