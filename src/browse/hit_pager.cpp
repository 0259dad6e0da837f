#include "browse/hit_pager.h"

#include <algorithm>
#include <limits>

namespace velloran {

namespace {
constexpr std::int64_t LastPlace = std::numeric_limits<std::int64_t>::max();
}

void HitPager::start(HitSource source, int pageSize) {
    source_ = std::move(source);
    pageSize_ = std::max(1, pageSize);
    counted_ = countedTo_ = 0;
    countComplete_ = false;
    // The first page, and a stretch beyond it that is only counted.
    page_ = after(0, pageSize_ + CountAhead);
    if (static_cast<int>(page_.size()) > pageSize_) page_.resize(pageSize_);
    selected_ = page_.empty() ? 0 : 1;
    firstPlace_ = lastPlace_ = 0;
    if (page_.empty()) return;
    firstPlace_ = page_.front().place;
    if (countComplete_) {
        lastPlace_ = countedTo_;
        return;
    }
    const auto last = source_.before(LastPlace, 1);
    lastPlace_ = last.empty() ? page_.back().place : last.front().place;
    if (countedTo_ >= lastPlace_) countComplete_ = true;
}

void HitPager::clear() {
    source_ = {};
    page_.clear();
    selected_ = 0;
    firstPlace_ = lastPlace_ = 0;
    counted_ = countedTo_ = 0;
    countComplete_ = false;
}

std::vector<PromptHit> HitPager::after(std::int64_t place, int count) {
    std::vector<PromptHit> hits = source_.after(place, count);
    // The hits after a place within the counted stretch go on from its end without a gap.
    if (place > countedTo_ || countComplete_) return hits;
    for (const PromptHit& hit : hits) {
        if (hit.place <= countedTo_) continue;
        ++counted_;
        countedTo_ = hit.place;
    }
    if (static_cast<int>(hits.size()) < count || (lastPlace_ != 0 && countedTo_ >= lastPlace_))
        countComplete_ = true;
    return hits;
}

void HitPager::fillFrom(std::int64_t place) {
    page_ = after(place, pageSize_);
    const int missing = pageSize_ - static_cast<int>(page_.size());
    if (missing > 0) {
        const auto earlier =
            source_.before(page_.empty() ? LastPlace : page_.front().place, missing);
        page_.insert(page_.begin(), earlier.rbegin(), earlier.rend());
    }
}

void HitPager::move(Move move) {
    if (page_.empty() || !source_.after) return;
    const int size = static_cast<int>(page_.size());
    switch (move) {
    case Move::RowDown: {
        const auto next = after(page_.back().place, 1);
        if (next.empty()) {
            selected_ = size;
            return;
        }
        if (size >= pageSize_) page_.erase(page_.begin());
        page_.push_back(next.front());
        selected_ = static_cast<int>(page_.size());
        return;
    }
    case Move::RowUp: {
        const auto previous = source_.before(page_.front().place, 1);
        if (previous.empty()) {
            selected_ = 1;
            return;
        }
        if (size >= pageSize_) page_.pop_back();
        page_.insert(page_.begin(), previous.front());
        selected_ = 1;
        return;
    }
    case Move::PageDown: {
        const auto next = after(page_.back().place, pageSize_);
        if (next.empty()) {
            selected_ = size;
            return;
        }
        page_.insert(page_.end(), next.begin(), next.end());
        if (static_cast<int>(page_.size()) > pageSize_)
            page_.erase(page_.begin(), page_.end() - pageSize_);
        selected_ = std::min(selected_, static_cast<int>(page_.size()));
        return;
    }
    case Move::PageUp: {
        const auto previous = source_.before(page_.front().place, pageSize_);
        if (previous.empty()) {
            selected_ = 1;
            return;
        }
        page_.insert(page_.begin(), previous.rbegin(), previous.rend());
        if (static_cast<int>(page_.size()) > pageSize_) page_.resize(pageSize_);
        selected_ = std::min(selected_, static_cast<int>(page_.size()));
        return;
    }
    case Move::Top:
        fillFrom(0);
        selected_ = page_.empty() ? 0 : 1;
        return;
    case Move::Bottom: {
        auto last = source_.before(LastPlace, pageSize_);
        page_.assign(last.rbegin(), last.rend());
        selected_ = static_cast<int>(page_.size());
        return;
    }
    }
}

void HitPager::resize(int pageSize) {
    pageSize = std::max(1, pageSize);
    if (pageSize == pageSize_) return;
    pageSize_ = pageSize;
    if (page_.empty() || !source_.after) return;
    const std::int64_t selectedPlace = page_[static_cast<std::size_t>(selected_ - 1)].place;
    // `after` leaves out the place it is given, so one less keeps the first hit on the page.
    fillFrom(page_.front().place - 1);
    // Looked up by place because rows added in front shift it; if a smaller page dropped the hit,
    // the last row is selected.
    const auto kept = std::find_if(page_.begin(), page_.end(), [&](const PromptHit& hit) {
        return hit.place == selectedPlace;
    });
    selected_ = kept == page_.end() ? static_cast<int>(page_.size())
                                    : static_cast<int>(kept - page_.begin()) + 1;
}

// The span is divided by 100 before multiplying, its remainder handled apart, to keep the products
// small. For places 10 to 260, thumb 50 gives 10 + 2 * 50 + 50 * 50 / 100 = 135.
void HitPager::dragTo(std::int64_t thumb) {
    if (page_.empty() || !source_.after) return;
    thumb = std::clamp<std::int64_t>(thumb, 0, 100);
    if (thumb == 0) return move(Move::Top);
    if (thumb == 100) return move(Move::Bottom);
    // Places are the prompts' order of import, spread evenly enough over the hits for a thumb.
    const std::int64_t target = firstPlace_ + (lastPlace_ - firstPlace_) / 100 * thumb +
                                (lastPlace_ - firstPlace_) % 100 * thumb / 100;
    fillFrom(target - 1);
    selected_ = page_.empty() ? 0 : 1;
}

void HitPager::select(int row) {
    // A row outside the page leaves the selection as it was.
    if (row >= 1 && row <= static_cast<int>(page_.size())) selected_ = row;
}

const PromptHit* HitPager::selectedHit() const {
    if (selected_ < 1 || selected_ > static_cast<int>(page_.size())) return nullptr;
    // Points into page_, so it holds only until the page next changes.
    return &page_[static_cast<std::size_t>(selected_ - 1)];
}

std::int64_t HitPager::thumb() const {
    const PromptHit* hit = selectedHit();
    // A single hit has no span to divide by.
    if (hit == nullptr || lastPlace_ <= firstPlace_) return 0;
    // The ends date from start, so a hit fetched later may lie outside them.
    const std::int64_t into = std::clamp(hit->place, firstPlace_, lastPlace_) - firstPlace_;
    return static_cast<std::int64_t>(static_cast<double>(into) * 100.0 /
                                     static_cast<double>(lastPlace_ - firstPlace_));
}

}  // namespace velloran
