// The page of search hits a list shows, moved through the hits a page or a row at a time, to
// either end, or to where the thumb was dropped; it holds no more than the page. It counts the
// hits it has gone through from the first one on without a gap, so it knows how many there
// are at least, and exactly once that stretch has reached the last hit.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "browse/list_browser.h"
#include "catalogue/prompt_search.h"

namespace velloran {

// Where the hits come from: the hits after or before a place, as PromptSearch answers them
// (`before` nearest first).
struct HitSource {
    std::function<std::vector<PromptHit>(std::int64_t place, int count)> after;
    std::function<std::vector<PromptHit>(std::int64_t place, int count)> before;
};

class HitPager {
public:
    // A new source is counted this many hits beyond its first page.
    static constexpr int CountAhead = 1000;

    // Shows the first page of the hits of a new source, its first row selected.
    void start(HitSource source, int pageSize);
    // Forgets the hits: an empty page.
    void clear();
    // A move from the selected row beyond what the page shows, as the list reports it.
    void move(Move move);
    // The page refilled from its first hit on, at another size.
    void resize(int pageSize);
    // Shows the page around the place at `thumb` (0 to 100) of the way from the first hit to
    // the last.
    void dragTo(std::int64_t thumb);
    // The user selected a row of the page (1-based).
    void select(int row);

    const std::vector<PromptHit>& page() const { return page_; }
    // The selected row, 1-based; 0 when the page is empty.
    int selected() const { return selected_; }
    const PromptHit* selectedHit() const;
    // Where the selected hit lies between the first hit and the last, 0 to 100.
    std::int64_t thumb() const;
    // How many hits there are at least, and whether that is all of them.
    std::int64_t counted() const { return counted_; }
    bool countComplete() const { return countComplete_; }

private:
    // The source's hits after `place`, counted where they go on from the counted stretch.
    std::vector<PromptHit> after(std::int64_t place, int count);

    // The page from the first hit after `place` on, filled from before it when the hits run out.
    void fillFrom(std::int64_t place);

    HitSource source_;
    int pageSize_ = 1;
    std::vector<PromptHit> page_;
    int selected_ = 0;
    std::int64_t firstPlace_ = 0;  // of all the hits, for the thumb
    std::int64_t lastPlace_ = 0;
    std::int64_t counted_ = 0;    // hits from the first one on, without a gap
    std::int64_t countedTo_ = 0;  // the place of the last of them; 0 before the first
    bool countComplete_ = false;  // the counted stretch ends with the last hit
};

}  // namespace velloran
