// Runs code on the GUI thread and waits for it: directly when the caller is the GUI thread
// (a blocking queued call from the GUI thread to itself would hang), queued otherwise.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <type_traits>
#include <utility>

namespace velloran::qt {

inline bool onGuiThread() {
    return QCoreApplication::instance() != nullptr &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

namespace gui_call {

// Calls travel as events of our own, not as Qt's queued calls: the order between the caller
// and the GUI thread then rests on this counter and on Waiter's mutex, compiled here, where
// the thread sanitizer sees it. Qt's locks behind a queued call order the same accesses, but
// from inside Qt, which it cannot see, so every call would look like a race to it. Each post
// adds one once its event is made (release); the receiver reads it before it looks at an
// event (acquire).
inline std::atomic<unsigned> handovers{0};

// A caller waiting for its call to have run.
class Waiter {
public:
    // Notifies under the lock: once the caller sees `finished_` it destroys the waiter.
    void finish() {
        std::lock_guard lock(mutex_);
        finished_ = true;
        done_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return finished_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
};

class CallEvent final : public QEvent {
public:
    static Type kind() {
        static const auto type = static_cast<Type>(registerEventType());
        return type;
    }
    CallEvent(std::function<void()> call, Waiter* waiter)
        : QEvent(kind()), call_(std::move(call)), waiter_(waiter) {}
    // Run or dropped unrun (Qt deletes the events of a receiver that goes), the caller goes on.
    ~CallEvent() override {
        if (waiter_ != nullptr) waiter_->finish();
    }
    void run() { call_(); }

private:
    std::function<void()> call_;
    Waiter* waiter_;  // the caller waiting, or none
};

// Lives on the GUI thread and runs the calls sent to it.
class CallReceiver final : public QObject {
public:
    bool event(QEvent* e) override {
        // Before the event is read: everything the caller did before posting it comes first.
        handovers.load(std::memory_order_acquire);
        if (e->type() != CallEvent::kind()) return QObject::event(e);
        static_cast<CallEvent*>(e)->run();
        return true;
    }
};

inline QObject* receiver() {
    // Made by the first caller and handed to the GUI thread; it lasts as long as the process.
    static QObject* const made = [] {
        auto* r = new CallReceiver;
        r->moveToThread(QCoreApplication::instance()->thread());
        return r;
    }();
    return made;
}

// Without an application there is no GUI thread: the call is dropped.
inline void post(std::function<void()> call, Waiter* waiter) {
    if (QCoreApplication::instance() == nullptr) {
        if (waiter != nullptr) waiter->finish();
        return;
    }
    auto* e = new CallEvent(std::move(call), waiter);
    handovers.fetch_add(1, std::memory_order_release);
    QCoreApplication::postEvent(receiver(), e);
}

}  // namespace gui_call

template <class Fn>
auto onGui(Fn&& fn) -> decltype(fn()) {
    if (onGuiThread()) return fn();
    using Result = decltype(fn());
    gui_call::Waiter waiter;
    if constexpr (std::is_void_v<Result>) {
        gui_call::post([&] { fn(); }, &waiter);
        waiter.wait();
    } else {
        Result result{};
        gui_call::post([&] { result = fn(); }, &waiter);
        waiter.wait();
        return result;
    }
}

// Queues code for the GUI thread without waiting.
template <class Fn>
void laterOnGui(Fn&& fn) {
    gui_call::post(std::function<void()>(std::forward<Fn>(fn)), nullptr);
}

}  // namespace velloran::qt
