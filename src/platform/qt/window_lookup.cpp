// The service's lookup interface: what tests and the screenshot run use to find windows,
// controls and menu items by title, to post events as the user would cause them, and to wait
// until every procedure has handled what was queued.
#include "platform/qt/qt_window_service.h"

#include <QCoreApplication>

#include <chrono>

namespace velloran::qt {

QWidget* QtWindowService::windowWidget(const std::string& title) const {
    std::lock_guard lock(mutex_);
    for (const auto& [id, w] : windows_) {
        if (w->def.title == title && !w->closing) return w->top;
    }
    return nullptr;
}

QWidget* QtWindowService::controlWidget(const std::string& title, ControlNumber control) const {
    std::lock_guard lock(mutex_);
    for (const auto& [id, w] : windows_) {
        if (w->def.title != title || w->closing) continue;
        return w->widget(control);
    }
    return nullptr;
}

QAction* QtWindowService::menuAction(const std::string& title, ControlNumber command) const {
    std::lock_guard lock(mutex_);
    for (const auto& [id, w] : windows_) {
        if (w->def.title != title) continue;
        const auto it = w->commands.find(command);
        return it == w->commands.end() ? nullptr : it->second;
    }
    return nullptr;
}

bool QtWindowService::postTo(const std::string& title, int code, ControlNumber control) {
    Win* target = nullptr;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, w] : windows_) {
            if (w->def.title == title && !w->closing) target = w.get();
        }
    }
    if (target == nullptr) return false;
    Event e;
    e.code = code;
    e.control = control;
    queue(*target, std::move(e));
    return true;
}

bool QtWindowService::waitIdle(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int calm = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        bool idle = false;
        {
            std::unique_lock lock(mutex_);
            bool queued = false;
            for (const auto& [id, w] : windows_) queued = queued || !w->events.empty();
            idle = waiting_ == threads_ && !queued;
            if (!idle) idleChanged_.wait_for(lock, std::chrono::milliseconds(2));
        }
        // Idle twice in a row, with the GUI's own queue processed between.
        calm = idle ? calm + 1 : 0;
        if (calm >= 3) return true;
    }
    return false;
}

int QtWindowService::liveThreads() const {
    std::lock_guard lock(mutex_);
    return threads_;
}

}  // namespace velloran::qt
