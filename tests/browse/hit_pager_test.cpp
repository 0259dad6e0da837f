#include "browse/hit_pager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace velloran {
namespace {

// Hits at the given places, answered as the search answers them; counts the hits handed out,
// so a test sees that a move reads no more than it shows.
struct Places {
    std::vector<std::int64_t> places;
    int handedOut = 0;

    HitSource source() {
        HitSource s;
        s.after = [this](std::int64_t place, int count) {
            std::vector<PromptHit> hits;
            for (auto p : places) {
                if (p > place && static_cast<int>(hits.size()) < count) hits.push_back(hit(p));
            }
            handedOut += static_cast<int>(hits.size());
            return hits;
        };
        s.before = [this](std::int64_t place, int count) {
            std::vector<PromptHit> hits;
            for (auto it = places.rbegin(); it != places.rend(); ++it) {
                if (*it < place && static_cast<int>(hits.size()) < count) hits.push_back(hit(*it));
            }
            handedOut += static_cast<int>(hits.size());
            return hits;
        };
        return s;
    }
    static PromptHit hit(std::int64_t place) {
        PromptHit h;
        h.place = place;
        h.symbol = "%S" + std::to_string(place);
        return h;
    }
};

std::vector<std::int64_t> shown(const HitPager& pager) {
    std::vector<std::int64_t> out;
    for (const auto& h : pager.page()) out.push_back(h.place);
    return out;
}

using P = std::vector<std::int64_t>;

TEST(HitPager, MovesThroughTheHitsAPageOrARowAtATime) {
    Places hits{{2, 3, 5, 7, 11, 13, 17, 19, 23}};
    HitPager pager;
    pager.start(hits.source(), 4);
    EXPECT_EQ(shown(pager), (P{2, 3, 5, 7}));
    EXPECT_EQ(pager.selected(), 1);
    EXPECT_EQ(pager.thumb(), 0);

    struct Step {
        Move move;
        P page;
        int selected;
    };
    const Step steps[] = {
        {Move::RowUp, {2, 3, 5, 7}, 1},         // nothing before the first
        {Move::RowDown, {3, 5, 7, 11}, 4},      // one more, the first goes
        {Move::PageDown, {13, 17, 19, 23}, 4},  // the next page, the selection's row kept
        {Move::PageDown, {13, 17, 19, 23}, 4},  // nothing after the last
        {Move::RowDown, {13, 17, 19, 23}, 4},  {Move::PageUp, {3, 5, 7, 11}, 4},
        {Move::PageUp, {2, 3, 5, 7}, 4},  // less than a page before: a full first page
        {Move::Bottom, {13, 17, 19, 23}, 4},   {Move::Top, {2, 3, 5, 7}, 1},
    };
    for (const auto& step : steps) {
        pager.move(step.move);
        EXPECT_EQ(shown(pager), step.page) << static_cast<int>(step.move);
        EXPECT_EQ(pager.selected(), step.selected) << static_cast<int>(step.move);
    }
    pager.move(Move::Bottom);
    EXPECT_EQ(pager.thumb(), 100);
}

TEST(HitPager, FewerHitsThanAPageAndNoHitsAtAll) {
    Places few{{4, 9}};
    HitPager pager;
    pager.start(few.source(), 5);
    EXPECT_EQ(shown(pager), (P{4, 9}));
    for (Move m : {Move::PageDown, Move::RowDown, Move::Bottom}) pager.move(m);
    EXPECT_EQ(shown(pager), (P{4, 9}));
    EXPECT_EQ(pager.selected(), 2);

    Places none{{}};
    pager.start(none.source(), 5);
    EXPECT_TRUE(pager.page().empty());
    EXPECT_EQ(pager.selected(), 0);
    EXPECT_EQ(pager.selectedHit(), nullptr);
    for (Move m : {Move::PageDown, Move::RowUp, Move::Top, Move::Bottom}) pager.move(m);
    pager.dragTo(50);
    pager.resize(9);
    EXPECT_TRUE(pager.page().empty());
}

TEST(HitPager, TheThumbDropsAmongTheHitsByPlaceAndFollowsTheSelection) {
    Places many;
    for (std::int64_t p = 1; p <= 1000; ++p) many.places.push_back(p * 10);
    HitPager pager;
    pager.start(many.source(), 10);
    pager.dragTo(50);
    ASSERT_EQ(pager.page().size(), 10u);
    EXPECT_NEAR(static_cast<double>(pager.page().front().place), 5000.0, 20.0);
    EXPECT_NEAR(static_cast<double>(pager.thumb()), 50.0, 1.0);
    pager.dragTo(99);
    EXPECT_EQ(pager.page().size(), 10u);  // near the end the page is still full
    pager.dragTo(100);
    EXPECT_EQ(pager.page().back().place, 10000);
    // A drag reads one page, not the hits before it.
    many.handedOut = 0;
    pager.dragTo(30);
    EXPECT_LE(many.handedOut, 10);
}

TEST(HitPager, AResizeKeepsTheFirstRowAndTheSelectedHit) {
    Places hits;
    for (std::int64_t p = 1; p <= 30; ++p) hits.places.push_back(p);
    HitPager pager;
    pager.start(hits.source(), 5);
    pager.move(Move::PageDown);  // 6..10
    pager.select(3);             // 8
    pager.resize(8);
    EXPECT_EQ(shown(pager), (P{6, 7, 8, 9, 10, 11, 12, 13}));
    EXPECT_EQ(pager.selectedHit()->place, 8);
    pager.resize(2);
    EXPECT_EQ(shown(pager), (P{6, 7}));
    EXPECT_EQ(pager.selected(), 2);  // the selected hit is gone: the nearest row
    pager.select(7);                 // beyond the page: ignored
    EXPECT_EQ(pager.selected(), 2);
}

TEST(HitPager, CountsTheHitsItHasGoneThroughFromTheFirstWithoutAGap) {
    Places many;
    const int total = HitPager::CountAhead + 30;
    for (int p = 1; p <= total; ++p) many.places.push_back(p * 2);
    HitPager pager;
    pager.start(many.source(), 10);
    EXPECT_EQ(pager.counted(), 10 + HitPager::CountAhead);
    EXPECT_FALSE(pager.countComplete());
    // A drop of the thumb leaves a gap: what follows it is not counted.
    pager.dragTo(99);
    pager.move(Move::PageDown);
    EXPECT_EQ(pager.counted(), 10 + HitPager::CountAhead);
    pager.move(Move::Bottom);
    EXPECT_FALSE(pager.countComplete());
    // Paging on from the top goes past the counted stretch and on to the last hit.
    pager.move(Move::Top);
    for (int i = 0; i < 110 && !pager.countComplete(); ++i) pager.move(Move::PageDown);
    EXPECT_TRUE(pager.countComplete());
    EXPECT_EQ(pager.counted(), total);

    Places few{{3, 5, 8}};
    pager.start(few.source(), 10);
    EXPECT_EQ(pager.counted(), 3);
    EXPECT_TRUE(pager.countComplete());
    Places none{{}};
    pager.start(none.source(), 10);
    EXPECT_EQ(pager.counted(), 0);
    EXPECT_TRUE(pager.countComplete());
}

}  // namespace
}  // namespace velloran
