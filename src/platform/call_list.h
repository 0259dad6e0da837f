// A list of calls that one thread makes to whoever listens at the time: listeners come and go,
// and the calls are made, under one lock, so that no listener is called once it has gone.
#pragma once

#include <algorithm>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace velloran {

class CallList {
public:
    // Adds `call` for `who`, which must be removed before it is destroyed.
    void add(const void* who, std::function<void()> call) {
        std::lock_guard lock(mutex_);
        calls_.emplace_back(who, std::move(call));
    }
    // Removes the calls of `who`; a call to it under way on another thread ends first.
    void remove(const void* who) {
        std::lock_guard lock(mutex_);
        std::erase_if(calls_, [who](const auto& entry) { return entry.first == who; });
    }
    void callAll() {
        std::lock_guard lock(mutex_);
        for (const auto& [who, call] : calls_) call();
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<const void*, std::function<void()>>> calls_;
};

}  // namespace velloran
