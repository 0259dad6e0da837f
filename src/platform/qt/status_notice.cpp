#include "platform/qt/status_notice.h"

#include <QEvent>
#include <QMainWindow>
#include <QStatusBar>

namespace velloran::qt {

namespace {

// Keeps the status tips that reach the frame (from its menus, its dialogs and its child
// windows) from showing over the held text.
class StatusHold final : public QObject {
public:
    explicit StatusHold(QObject* parent) : QObject(parent) { setObjectName(Name); }
    static constexpr const char* Name = "status-hold";

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        return event->type() == QEvent::StatusTip;
    }
};

}  // namespace

void holdStatusText(QMainWindow& frame, const QString& text) {
    if (frame.findChild<QObject*>(StatusHold::Name, Qt::FindDirectChildrenOnly) == nullptr)
        frame.installEventFilter(new StatusHold(&frame));
    frame.statusBar()->showMessage(text);
}

}  // namespace velloran::qt
