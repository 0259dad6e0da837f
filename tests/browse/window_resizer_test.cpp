/*
 * Drives WINDOWRESIZER against a fake window service and compares the places it gives the controls
 * with worked numbers. Each test builds a window from a definition, opens it and calls Initialise,
 * which records the window and its controls. It then changes the size in the fake and calls
 * Resize, which takes no arguments and so has to find the new size through the window. The results
 * are read back from the fake by window title and control number, together with the moves and
 * batches it counted. Opening must come before Initialise, and Initialise before Resize.
 */
#include "browse/window_resizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "support/fake_windows.h"

namespace velloran {

// GoogleTest finds this by argument-dependent lookup, so it has to stay outside the unnamed
// namespace below. A failed comparison then shows a place as, for example, "4,6 718x408".
void PrintTo(const Rect& r, std::ostream* out) {
    *out << r.x << ',' << r.y << ' ' << r.width << 'x' << r.height;
}

namespace {

using Kind = ControlKind;

// The order of the controls matters: a control's number is its position in this vector, counted
// from 1, and the tests look places up by that number and the title.
WindowDef resizable(std::string title, int width, int height, std::vector<ControlDef> controls) {
    WindowDef def;
    def.kind = WindowKind::Child;
    def.title = std::move(title);
    def.width = width;
    def.height = height;
    def.resizable = true;
    def.controls = std::move(controls);
    return def;
}

// The template viewer's window: one list nearly filling it.
WindowDef viewerWindow() {
    return resizable("View template file", 363, 209, {control(Kind::List, "", 2, 3, 359, 204)});
}

// The browse window's controls: lists, entries, buttons, prompts, and two sheets with tabs.
WindowDef browseWindow() {
    // The tests address controls 3, 4 and 21 by number, so a control inserted before one of them
    // shifts the numbers they rely on.
    return resizable("Browse the Templates File", 482, 264,
                     {
                         control(Kind::List, "", 6, 22, 152, 218),     // 1
                         control(Kind::List, "", 169, 55, 302, 152),   // 2
                         control(Kind::Prompt, "Symbol:", 169, 213),   // 3
                         control(Kind::Entry, "", 199, 213, 272, 10),  // 4
                         control(Kind::Entry, "", 199, 228, 272, 10),  // 5
                         control(Kind::Button, "View template", 159, 247, 89, 14),
                         control(Kind::Button, "Name to clipboard", 251, 247, 89, 14),
                         control(Kind::Button, "Symbol to clipboard", 344, 247, 89, 14),
                         control(Kind::Prompt, "Name:", 169, 228),              // 9
                         control(Kind::Sheet, "", 2, 4, 479, 241),              // 10
                         control(Kind::Tab, "Template Files", 0, 0),            // 11
                         control(Kind::Sheet, "", 163, 22, 313, 219),           // 12
                         control(Kind::Tab, "Symbol order", 0, 0),              // 13
                         control(Kind::Entry, "", 169, 41, 302, 11),            // 14
                         control(Kind::Tab, "Prompt name order", 0, 0),         // 15
                         control(Kind::Entry, "", 214, 41, 258, 11),            // 16
                         control(Kind::Tab, "Symbol order / file", 0, 0),       // 17
                         control(Kind::Entry, "", 214, 41, 258, 11),            // 18
                         control(Kind::Tab, "Prompt name order / file", 0, 0),  // 19
                         control(Kind::Entry, "", 214, 41, 258, 11),            // 20
                         control(Kind::Button, "Close", 436, 247, 45, 14),      // 21
                     });
}

Rect defined(const ControlDef& c) { return {c.x, c.y, c.width, c.height}; }

// Each test gets its own fake service and resizer. The windows are locals of the test bodies, so
// they are destroyed before TearDown takes the service away.
class WindowResizerTest : public ::testing::Test {
protected:
    void SetUp() override { setWindowService(&fake); }
    void TearDown() override { setWindowService(nullptr); }

    // Sets the window's size and tells the resizer, as the owner does on a resized event.
    void resizeTo(const Window& w, int width, int height) {
        // The size has to change first: Resize does nothing to the controls when it finds the size
        // it already knows.
        fake.setWindowSize(w.id(), width, height);
        resizer.Resize();
    }

    test::FakeWindows fake;
    WINDOWRESIZER resizer;
};

// Only buttons and entries get strategies other than zero; the remaining kinds, tabs and regions
// included, are recorded with 0 and 0.
TEST_F(WindowResizerTest, RecordsEveryControlWithTheDefaultStrategyOfItsKind) {
    WindowDef def = resizable("Kinds", 200, 100,
                              {
                                  control(Kind::Button, "OK", 150, 80, 40, 14),
                                  control(Kind::Entry, "", 10, 10, 100, 10),
                                  control(Kind::List, "", 10, 25, 100, 50),
                                  control(Kind::Prompt, "Name:", 120, 10, 30, 8),
                                  control(Kind::Sheet, "", 0, 0, 200, 100),
                                  control(Kind::Tab, "Tab", 0, 0),
                                  control(Kind::Region, "", 5, 5, 10, 10),
                              });
    def.menu = {{"&File", "E&xit", "", StandardAction::Exit}};
    Window w(def);
    w.open();
    // The window is moved after opening but before Initialise, so 30 and 40 show that the position
    // is read at Initialise and not taken from the definition.
    fake.moveWindow("Kinds", 30, 40);
    resizer.Initialise(w, 2);

    EXPECT_EQ(resizer.ORIGWIN.XPOS, 30);
    EXPECT_EQ(resizer.ORIGWIN.YPOS, 40);
    EXPECT_EQ(resizer.ORIGWIN.WIDTH, 200);
    EXPECT_EQ(resizer.ORIGWIN.HEIGHT, 100);
    EXPECT_EQ(resizer.PREVIOUSWIN.WIDTH, 200);
    EXPECT_EQ(resizer.PREVIOUSWIN.HEIGHT, 100);

    struct Expected {
        Kind kind;
        std::uint16_t positional;
        std::uint16_t resize;
    } const expected[] = {
        {Kind::Button, 0x1010, 3}, {Kind::Entry, 0, 2}, {Kind::List, 0, 0},   {Kind::Prompt, 0, 0},
        {Kind::Sheet, 0, 0},       {Kind::Tab, 0, 0},   {Kind::Region, 0, 0},
    };
    // These two checks stop the test on failure, because the loop below dereferences the list and
    // indexes it by the number of expected rows.
    ASSERT_NE(resizer.CONTROLQUEUE, nullptr);
    ASSERT_EQ(resizer.CONTROLQUEUE->size(), std::size(expected));  // the menu item is not listed
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE("control " + std::to_string(i + 1));
        const ResizerControl& c = (*resizer.CONTROLQUEUE)[i];
        // IDs follow the order of definition from 1, so entry 0 of the list holds control 1.
        EXPECT_EQ(c.ID, static_cast<std::int16_t>(i + 1));
        EXPECT_EQ(c.TYPE, controlTypeCode(expected[i].kind));
        EXPECT_EQ(c.POSITIONALSTRATEGY, expected[i].positional);
        EXPECT_EQ(c.RESIZESTRATEGY, expected[i].resize);
        const ControlDef& d = def.controls[i];
        EXPECT_EQ(c.POS.XPOS, d.x);
        EXPECT_EQ(c.POS.YPOS, d.y);
        EXPECT_EQ(c.POS.WIDTH, d.width);
        EXPECT_EQ(c.POS.HEIGHT, d.height);
    }
}

// 726 / 363 and 418 / 209 are both exactly 2, so the list at 2,3 with 359 by 204 goes to 4,6 with
// 718 by 408 and no rounding is involved.
TEST_F(WindowResizerTest, TwiceAsWideAndHighDoublesTheViewersList) {
    Window w(viewerWindow());
    w.open();
    resizer.Initialise(w, 2);
    fake.moveWindow("View template file", 12, 7);
    resizeTo(w, 726, 418);

    EXPECT_EQ(fake.placeOf("View template file", 1), (Rect{4, 6, 718, 408}));
    // The move to 12,7 came after Initialise, so these values show that a handled resize records
    // the position as well as the size.
    EXPECT_EQ(resizer.PREVIOUSWIN.XPOS, 12);
    EXPECT_EQ(resizer.PREVIOUSWIN.YPOS, 7);
    EXPECT_EQ(resizer.PREVIOUSWIN.WIDTH, 726);
    EXPECT_EQ(resizer.PREVIOUSWIN.HEIGHT, 418);
    EXPECT_EQ(resizer.ORIGWIN.WIDTH, 363);  // later resizes still start from the opening layout
}

TEST_F(WindowResizerTest, ProductsAreTakenToTheNearestWholeUnit) {
    Window w(resizable("Halves", 200, 100, {control(Kind::List, "", 3, 5, 101, 33)}));
    w.open();
    resizer.Initialise(w, 2);
    // One and a half times: every product ends in a half, which goes up, never down.
    resizeTo(w, 300, 150);
    // 3, 5, 101 and 33 times 1.5 give 4.5, 7.5, 151.5 and 49.5, hence 5, 8, 152 and 50.
    EXPECT_EQ(fake.placeOf("Halves", 1), (Rect{5, 8, 152, 50}));
    // 133 / 200 and 66 / 100: 1.995 -> 2, 3.3 -> 3, 67.165 -> 67, 21.78 -> 22.
    resizeTo(w, 133, 66);
    // The y of 3 also shows that the opening layout is the base: scaling the previous result
    // instead would give 8 * 66 / 150 = 3.52, which rounds to 4.
    EXPECT_EQ(fake.placeOf("Halves", 1), (Rect{2, 3, 67, 22}));
}

// Resize decides by the size alone: with width and height unchanged it sends no batch and leaves
// PREVIOUSWIN as it was, position included.
TEST_F(WindowResizerTest, MovingTheWindowWithoutResizingItMovesNothing) {
    Window w(browseWindow());
    w.open();
    resizer.Initialise(w, 2);
    fake.moveWindow("Browse the Templates File", 50, 60);
    resizer.Resize();

    EXPECT_TRUE(fake.moves().empty());
    EXPECT_EQ(fake.batches(), 0);
    EXPECT_EQ(resizer.PREVIOUSWIN.XPOS, 0);  // a move alone is not a resize handled
    EXPECT_EQ(fake.deferredMoves(), 0);
}

TEST_F(WindowResizerTest, BackToTheOpeningSizePutsEveryControlBackWithoutDrift) {
    const WindowDef def = browseWindow();
    Window w(def);
    w.open();
    resizer.Initialise(w, 2);
    ASSERT_EQ(resizer.CONTROLQUEUE->size(), def.controls.size());  // tabs are listed too

    // Sizes whose factors are not whole: each resize computes from the opening layout.
    resizeTo(w, 611, 377);
    resizeTo(w, 500, 300);
    resizeTo(w, 777, 291);
    // 482 by 264 is the opening size, so both factors are exactly 1 again. Had each step scaled
    // the rounded result of the one before, the rounding errors could have added up by now.
    resizeTo(w, 482, 264);

    for (std::size_t i = 0; i < def.controls.size(); ++i) {
        // Tabs are in the resizer's list but are never moved, so there is no place to compare for
        // them.
        if (def.controls[i].kind == Kind::Tab) continue;
        SCOPED_TRACE("control " + std::to_string(i + 1));
        EXPECT_EQ(fake.placeOf(def.title, static_cast<ControlNumber>(i + 1)),
                  defined(def.controls[i]));
    }
    // Each resize went out as one batch, tabs and all, and none was left open.
    EXPECT_EQ(fake.batches(), 4);
    EXPECT_EQ(fake.deferredMoves(), 0);
    const auto tabs = std::count_if(def.controls.begin(), def.controls.end(),
                                    [](const ControlDef& c) { return c.kind == Kind::Tab; });
    // Five of the 21 controls are tabs, which leaves 16 moves for each of the four resizes, 64 in
    // all.
    EXPECT_EQ(fake.moves().size(), 4 * (def.controls.size() - static_cast<std::size_t>(tabs)));
}

// Each axis is judged by itself, comparing the gaps on both sides. At x 150 the gaps are 150 on
// the left and 200 - 190 = 10 on the right, so the right gap is kept: 300 - 10 - 40 = 250. At x 80
// both gaps are 80, and a tie keeps the left. At x 81 the right gap is 79, which gives 300 - 79 -
// 40 = 181.
TEST_F(WindowResizerTest, ButtonKeepsItsSizeAndItsDistanceFromTheNearestEdge) {
    struct Case {
        const char* name;
        Rect button;  // in a window of 200 × 100
        int width, height;
        Rect expected;
    } const cases[] = {
        {"nearer the right and bottom, larger", {150, 80, 40, 14}, 300, 150, {250, 130, 40, 14}},
        {"nearer the right and bottom, smaller", {150, 80, 40, 14}, 100, 50, {50, 30, 40, 14}},
        {"nearer the left and top", {10, 5, 40, 14}, 300, 150, {10, 5, 40, 14}},
        {"exactly in the middle keeps the left and top",
         {80, 43, 40, 14},
         300,
         150,
         {80, 43, 40, 14}},
        {"one unit right of the middle goes right", {81, 44, 40, 14}, 300, 150, {181, 94, 40, 14}},
        {"only wider", {150, 80, 40, 14}, 300, 100, {250, 80, 40, 14}},
        {"only higher", {150, 80, 40, 14}, 200, 150, {150, 130, 40, 14}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Window w(resizable("Buttons", 200, 100,
                           {control(Kind::Button, "OK", c.button.x, c.button.y, c.button.width,
                                    c.button.height)}));
        w.open();
        resizer.Initialise(w, 2);
        resizeTo(w, c.width, c.height);
        EXPECT_EQ(fake.placeOf("Buttons", 1), c.expected);
        // The resizer is shared by all the cases while the window ends with this one, so its list
        // is dropped before the next Initialise.
        resizer.Release();
    }
}

TEST_F(WindowResizerTest, EntryGrowsInWidthButKeepsItsHeight) {
    Window w(browseWindow());
    w.open();
    resizer.Initialise(w, 2);
    // Exactly twice 482 by 264. The entry goes from 199,213 to 398,426 and from 272 to 544 wide,
    // while its height stays 10.
    resizeTo(w, 964, 528);
    EXPECT_EQ(fake.placeOf("Browse the Templates File", 4), (Rect{398, 426, 544, 10}));
    // The prompt beside it scales like any other control.
    EXPECT_EQ(fake.placeOf("Browse the Templates File", 3), (Rect{338, 426, 0, 0}));
    // The Close button stays at its distances from the right and bottom edges.
    EXPECT_EQ(fake.placeOf("Browse the Templates File", 21), (Rect{436 + 482, 247 + 264, 45, 14}));
}

// An initialised window without controls has an empty list, not a null one; null is what Release
// leaves behind.
TEST_F(WindowResizerTest, WindowWithOnlyMenusGetsAnEmptyListAndMovesNothing) {
    WindowDef def = resizable("Menus only", 200, 100, {});
    def.menu = {{"&File", "&Open", "Open a file"},
                {"&File", "", ""},
                {"&File", "E&xit", "", StandardAction::Exit}};
    Window w(def);
    w.open();
    resizer.Initialise(w, 2);
    ASSERT_NE(resizer.CONTROLQUEUE, nullptr);
    EXPECT_TRUE(resizer.CONTROLQUEUE->empty());

    resizeTo(w, 400, 200);
    EXPECT_TRUE(fake.moves().empty());
    EXPECT_EQ(fake.batches(), 0);
    // Unlike a mere move of the window, a change of size is recorded even when there was nothing
    // to move.
    EXPECT_EQ(resizer.PREVIOUSWIN.WIDTH, 400);
}

// The service's count of deferred moves may already be negative when Resize starts. The moves must
// still go out as a single batch, and the count must afterwards be what it was.
TEST_F(WindowResizerTest, SendsOneBatchPerResizeAndRestoresANegativeCount) {
    struct Case {
        const char* name;
        int countBefore;
        int countAfter;
    } const cases[] = {
        {"no batch open", 0, 0},
        {"negative count restored", -1, -1},
        {"another negative count restored", -7, -7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeWindows service;
        setWindowService(&service);
        {
            // The inner scope destroys the window and the resizer while the local service is still
            // installed.
            Window w(resizable("Three", 300, 150,
                               {control(Kind::List, "", 10, 10, 100, 100),
                                control(Kind::Entry, "", 120, 10, 100, 10),
                                control(Kind::Button, "OK", 250, 130, 40, 14)}));
            w.open();
            WINDOWRESIZER r;
            r.Initialise(w, 2);
            // Set only after Initialise, so that the count is in place just when Resize begins.
            service.setDeferredMoves(c.countBefore);
            service.setWindowSize(w.id(), 600, 300);
            r.Resize();

            EXPECT_EQ(service.batches(), 1);
            const auto moves = service.moves();
            ASSERT_EQ(moves.size(), 3U);
            for (const auto& m : moves) EXPECT_EQ(m.batch, 1);
            EXPECT_EQ(service.deferredMoves(), c.countAfter);
        }
        // The local service ends with this pass of the loop, so the fixture's fake has to be
        // installed again first.
        setWindowService(&fake);
    }
}

// Resize may still be called after Release: with no list it moves nothing, and the viewer's list
// stays at its defined place.
TEST_F(WindowResizerTest, ReleaseClearsTheListAndLaterResizesMoveNothing) {
    Window w(viewerWindow());
    w.open();
    resizer.Initialise(w, 2);
    ASSERT_EQ(resizer.CONTROLQUEUE->size(), 1U);
    resizer.Release();
    EXPECT_EQ(resizer.CONTROLQUEUE, nullptr);

    resizeTo(w, 726, 418);
    EXPECT_TRUE(fake.moves().empty());
    EXPECT_EQ(fake.placeOf("View template file", 1), (Rect{2, 3, 359, 204}));
}

}  // namespace
}  // namespace velloran
