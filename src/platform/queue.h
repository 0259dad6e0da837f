// In-memory queues: ordered lists of entries with 1-based positions, as the directory listing
// and the list pages use them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/error.h"

namespace velloran {

template <class Entry>
class Queue {
public:
    std::int32_t count() const { return static_cast<std::int32_t>(entries_.size()); }
    bool empty() const { return entries_.empty(); }

    void add(Entry entry) {
        entries_.push_back(std::move(entry));
        setError(error::NoError);
    }
    // The entry at a 1-based position, or nullptr (error 35) when there is none.
    Entry* get(std::int32_t position) {
        if (position < 1 || position > count()) {
            setError(error::RecordNotFound);
            return nullptr;
        }
        setError(error::NoError);
        return &entries_[static_cast<std::size_t>(position - 1)];
    }
    const Entry* get(std::int32_t position) const {
        return const_cast<Queue*>(this)->get(position);
    }
    void remove(std::int32_t position) {
        if (position < 1 || position > count()) {
            setError(error::RecordNotFound);
            return;
        }
        entries_.erase(entries_.begin() + (position - 1));
        setError(error::NoError);
    }
    void free() {
        entries_.clear();
        entries_.shrink_to_fit();
        setError(error::NoError);
    }

    // Stable sort by a key the caller chooses.
    template <class Less>
    void sort(Less less) {
        std::stable_sort(entries_.begin(), entries_.end(), less);
    }

    auto begin() { return entries_.begin(); }
    auto end() { return entries_.end(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

private:
    std::vector<Entry> entries_;
};

}  // namespace velloran
