#include "platform/qt/frame_memory.h"

#include <QSettings>
#include <QWidget>

namespace velloran::qt {

namespace {

constexpr const char* Key = "frame/geometry";

}  // namespace

void restoreFramePlace(QWidget& frame) {
    const QSettings settings;
    const QByteArray kept = settings.value(Key).toByteArray();
    // Qt checks the bytes and keeps the frame on a screen that is there now.
    if (!kept.isEmpty()) frame.restoreGeometry(kept);
}

void keepFramePlace(const QWidget& frame) {
    QSettings settings;
    settings.setValue(Key, frame.saveGeometry());
}

}  // namespace velloran::qt
