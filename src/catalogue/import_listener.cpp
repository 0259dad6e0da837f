#include "catalogue/import_listener.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace velloran {

namespace {

// The listeners under their own lock, so that a listener is never called once it has gone.
struct Listeners {
    std::mutex mutex;
    std::vector<std::pair<const ImportListener*, std::function<void()>>> all;
};

Listeners& listeners() {
    static Listeners* l = new Listeners;  // kept for the whole process
    return *l;
}

}  // namespace

ImportListener::ImportListener(std::function<void()> ended) {
    auto& l = listeners();
    std::lock_guard lock(l.mutex);
    l.all.emplace_back(this, std::move(ended));
}

ImportListener::~ImportListener() {
    auto& l = listeners();
    std::lock_guard lock(l.mutex);
    std::erase_if(l.all, [this](const auto& entry) { return entry.first == this; });
}

void tellImportEnded() {
    auto& l = listeners();
    std::lock_guard lock(l.mutex);
    for (const auto& [who, ended] : l.all) ended();
}

}  // namespace velloran
