// Runs code on the GUI thread and waits for it: directly when the caller is the GUI thread
// (a blocking queued call from the GUI thread to itself would hang), queued otherwise.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <utility>

namespace velloran::qt {

inline bool onGuiThread() {
    return QCoreApplication::instance() != nullptr &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

template <class Fn>
auto onGui(Fn&& fn) -> decltype(fn()) {
    if (onGuiThread()) return fn();
    using Result = decltype(fn());
    if constexpr (std::is_void_v<Result>) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::forward<Fn>(fn),
                                  Qt::BlockingQueuedConnection);
    } else {
        Result result{};
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&] { result = fn(); }, Qt::BlockingQueuedConnection);
        return result;
    }
}

// Queues code for the GUI thread without waiting.
template <class Fn>
void laterOnGui(Fn&& fn) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::forward<Fn>(fn),
                              Qt::QueuedConnection);
}

}  // namespace velloran::qt
