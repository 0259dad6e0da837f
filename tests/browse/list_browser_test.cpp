#include "browse/list_browser.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "catalogue/catalogue_files.h"
#include "catalogue/tables.h"
#include "platform/error.h"
#include "platform/storage/expression.h"
#include "platform/storage/map_read_ahead.h"
#include "support/fake_windows.h"
#include "support/mapped_pages.h"
#include "support/messages.h"
#include "support/temp_dir.h"

namespace velloran {
namespace {

constexpr const char* Title = "List";
constexpr ControlNumber List = 1, Sheet = 2, TabOne = 3, TabTwo = 4, Locator = 5;

// A window with one list, a sheet of two tabs and a locator entry, over a real catalogue.
class ListBrowserTest : public ::testing::Test {
protected:
    test::TempDir dir;
    test::CurrentDir cd{dir.path()};
    test::RecordingMessages messages;
    test::FakeWindows fake;
    std::int32_t mark = 0;
    std::int32_t resetValue = 0;
    std::unique_ptr<Window> window;
    std::int32_t refreshWanted = 0;
    int refreshes = 0;

    void SetUp() override {
        setWindowService(&fake);
        openCatalogue(mark);
        WindowDef def;
        def.kind = WindowKind::Child;
        def.title = Title;
        def.width = 200;
        def.height = 100;
        def.controls = {control(ControlKind::List, "", 0, 0, 100, 80),
                        control(ControlKind::Sheet, "", 0, 0, 200, 100),
                        control(ControlKind::Tab, "One", 0, 0),
                        control(ControlKind::Tab, "Two", 0, 0),
                        control(ControlKind::Entry, "", 0, 90, 100, 10)};
        window = std::make_unique<Window>(def);
        window->open();
        fake.setPageSize(Title, List, 4);
        bindName("TEST:RESET", resetValue);
    }
    void TearDown() override {
        window.reset();
        closeCatalogue(mark);
        setWindowService(nullptr);
    }

    static void addPrompts(std::initializer_list<std::pair<int, const char*>> prompts) {
        PROMPTS().beginBatch();
        int line = 0;
        for (const auto& [id, symbol] : prompts) {
            PRO.clear();
            PRO.TEMPLATEFILEID = id;
            PRO.LINENUMBER = ++line;
            PRO.PROMPTSYMBOL = symbol;
            PRO.PROMPTNAME = std::string("name of ") + symbol;
            PROMPTS().add();
        }
        PROMPTS().endBatch();
    }
    // A prompt browser: order 1 by symbol (tab One), order 2 within template TEST:RESET (tab Two).
    std::unique_ptr<ListBrowser> promptBrowser() {
        BrowserConfig c;
        c.window = window.get();
        c.list = List;
        c.sheet = Sheet;
        c.table = &PROMPTS();
        c.rowFields = {1, 2, 3, 4, 0};
        BrowseOrder bySymbol;
        bySymbol.tab = TabOne;
        bySymbol.key = key::PRO_PROMPTSYMBOLKEY;
        bySymbol.locatorEntry = Locator;
        bySymbol.locatorField = &PRO.PROMPTSYMBOL;
        BrowseOrder inTemplate = bySymbol;
        inTemplate.tab = TabTwo;
        inTemplate.key = key::PRO_PROMPTFILESYMBOLKEY;
        inTemplate.filter = "PRO:TemplateFileID = TEST:RESET";
        inTemplate.resetValue = &resetValue;
        inTemplate.resetSource = &TEM.TEMPLATEID;
        inTemplate.beforeLocate = [] { PRO.TEMPLATEFILEID = TEM.TEMPLATEID; };
        c.orders = {bySymbol, inTemplate};
        c.tableName = "Prompts";
        c.refreshWanted = &refreshWanted;
        c.refreshWindow = [this] { ++refreshes; };
        c.clearBuffer = [] { PRO.clear(); };
        return std::make_unique<ListBrowser>(c);
    }
    // The symbols on the page, the selected one in brackets.
    static std::string page(const ListBrowser& b) {
        std::string out;
        for (std::size_t i = 0; i < b.page().size(); ++i) {
            const auto& symbol = std::get<std::string>(b.page()[i].values[1]);
            if (!out.empty()) out += ' ';
            out += static_cast<int>(i + 1) == b.selectedRow() ? "[" + symbol + "]" : symbol;
        }
        return out;
    }
    void tab(ControlNumber which) { window->setProperty(Sheet, property::Selected, which); }
};

TEST_F(ListBrowserTest, ScrollMovesAtBothEnds) {
    addPrompts({{1, "%a"},
                {1, "%b"},
                {1, "%c"},
                {1, "%d"},
                {1, "%e"},
                {1, "%f"},
                {1, "%g"},
                {1, "%h"},
                {1, "%i"}});
    tab(TabOne);
    auto b = promptBrowser();
    b->selectOrder();
    EXPECT_EQ(page(*b), "[%a] %b %c %d");
    struct Step {
        Move move;
        const char* page;
        int thumb;
    };
    const Step steps[] = {
        {Move::RowUp, "[%a] %b %c %d", 0},    // at the start: nothing moves
        {Move::RowDown, "%a [%b] %c %d", 0},  // the thumb follows the last fill, which ran out
        {Move::PageDown, "%e [%f] %g %h", 50},
        {Move::PageDown, "%f %g %h [%i]", 100},  // ran short: the highlight moves on
        {Move::RowDown, "%f %g %h [%i]", 100},   // at the end: nothing moves
        {Move::RowUp, "%f %g [%h] %i", 100},
        {Move::Top, "[%a] %b %c %d", 50},
        {Move::PageUp, "[%a] %b %c %d", 0},
        {Move::Bottom, "%f %g %h [%i]", 50},
        {Move::PageUp, "%b %c %d [%e]", 50},
        {Move::PageUp, "[%a] %b %c %d", 0},  // ran short near the start
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.page);
        b->scroll(s.move);
        window->setProperty(List, property::Selected, b->selectedRow());
        EXPECT_EQ(page(*b), s.page);
        EXPECT_EQ(b->thumbPosition(), s.thumb);
    }
    // Row down on the last row of a full page scrolls by one record.
    b->scroll(Move::Top);
    for (int i = 0; i < 4; ++i) b->scroll(Move::RowDown);
    EXPECT_EQ(page(*b), "%b %c %d [%e]");
}

TEST_F(ListBrowserTest, FewerRecordsThanRowsNeverScroll) {
    addPrompts({{1, "%a"}, {1, "%b"}});
    tab(TabOne);
    auto b = promptBrowser();
    b->selectOrder();
    for (Move m : {Move::RowDown, Move::RowDown, Move::PageDown, Move::Bottom, Move::PageUp})
        b->scroll(m);
    EXPECT_EQ(page(*b), "[%a] %b");
    EXPECT_EQ(b->thumbPosition(), 0);
    b->newSelection();
    EXPECT_EQ(fake.propertyOf(Title, List, property::VScroll), 0);  // the scroll bar is hidden
}

TEST_F(ListBrowserTest, LocateFindsTheFirstKeyAtOrAfterIgnoringCase) {
    addPrompts({{1, "%a"}, {1, "%b"}, {1, "%c"}, {1, "%d"}, {1, "%e"}, {1, "%f"}, {1, "%g"}});
    tab(TabOne);
    auto b = promptBrowser();
    b->selectOrder();
    struct Case {
        const char* typed;
        const char* page;
    };
    const Case cases[] = {
        {"%C", "[%c] %d %e %f"},   // inside, other letter case
        {"%bb", "[%c] %d %e %f"},  // between two keys
        {"%", "[%a] %b %c %d"},    // before the first
        {"%f", "%d %e [%f] %g"},   // close to the end: the last page, the record highlighted
        {"%zz", "%d %e %f [%g]"},  // beyond the last: the last page, its last row
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        PRO.PROMPTSYMBOL = c.typed;
        b->locate();
        EXPECT_EQ(page(*b), c.page);
        EXPECT_EQ(PRO.PROMPTSYMBOL,
                  std::get<std::string>(b->page()[b->selectedRow() - 1].values[1]));
    }
}

TEST_F(ListBrowserTest, OrderSwitchKeepsTheSelectedRecordAndPerTemplateOrdersFollowTheReset) {
    addPrompts({{2, "%x"}, {1, "%b"}, {2, "%a"}, {1, "%y"}, {2, "%m"}});
    tab(TabOne);
    auto b = promptBrowser();
    b->selectOrder();
    EXPECT_EQ(page(*b), "[%a] %b %m %x");
    b->scroll(Move::RowDown);
    b->scroll(Move::RowDown);  // %m, of template 2
    window->setProperty(List, property::Selected, b->selectedRow());

    TEM.TEMPLATEID = 2;
    tab(TabTwo);
    b->selectOrder();  // a new order: located on the selected record within its template
    EXPECT_EQ(page(*b), "%a [%m] %x");

    TEM.TEMPLATEID = 1;  // another template selected on the left
    b->selectOrder();
    EXPECT_EQ(resetValue, 1);
    EXPECT_EQ(page(*b), "[%b] %y");

    TEM.TEMPLATEID = 3;  // a template without prompts
    b->selectOrder();
    EXPECT_EQ(page(*b), "");
    EXPECT_EQ(b->selectedRow(), 0);
    EXPECT_EQ(fake.propertyOf(Title, Locator, property::Disabled), 1);
}

TEST_F(ListBrowserTest, EmptyTableStaysEmptyWhateverHappens) {
    tab(TabOne);
    auto b = promptBrowser();
    PRO.PROMPTSYMBOL = "stale";
    b->selectOrder();
    EXPECT_EQ(page(*b), "");
    EXPECT_EQ(b->selectedRow(), 0);
    EXPECT_TRUE(PRO.PROMPTSYMBOL.blank());  // the record buffer is cleared
    EXPECT_EQ(fake.propertyOf(Title, Locator, property::Disabled), 1);
    for (Move m : {Move::RowDown, Move::PageUp, Move::Bottom}) b->scroll(m);
    setLastKeyChar('x');
    setLastKeyCode(key_code::Character);
    b->keyAlert();
    EXPECT_EQ(page(*b), "");
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(ListBrowserTest, ThumbDropsAtTheEndsOnly) {
    addPrompts({{1, "%a"}});
    tab(TabOne);
    auto b = promptBrowser();
    b->selectOrder();
    const WindowId id = window->id();
    auto postedAfterDrop = [&](int at) {
        window->setProperty(List, property::VScrollPos, at);
        while (true) {  // drain what was queued before
            const Event e = fake.nextEvent(id);
            if (e.code == event::CloseWindow) break;
        }
        b->thumbDragged();
        return fake.nextEvent(id).code;
    };
    EXPECT_EQ(postedAfterDrop(0), event::ScrollTop);
    EXPECT_EQ(postedAfterDrop(100), event::ScrollBottom);
    EXPECT_EQ(postedAfterDrop(50), event::CloseWindow);  // nothing posted
}

// The step locator on the template list: the first letter of the file name.
TEST_F(ListBrowserTest, StepLocatorWalksTheRecordsOfALetterAndWraps) {
    TEMPLATE().beginBatch();
    int id = 0;
    for (const char* file :
         {"alpha.tpl", "Apple.tpl", "avocado.tpl", "beta.tpl", "berry.tpl", "cherry.tpl"}) {
        TEM.TEMPLATEID = ++id;
        TEM.TEMPLATEFILE = file;
        TEMPLATE().add();
    }
    TEMPLATE().endBatch();
    BrowserConfig c;
    c.window = window.get();
    c.list = List;
    c.table = &TEMPLATE();
    c.rowFields = {0, 1, 2};  // TEMPLATEID first, so the page helper reads the file at 1
    BrowseOrder byFile;
    byFile.key = key::TEM_TEMPLATEFILEKEY;
    byFile.stepLocator = true;
    byFile.locatorField = &TEM.TEMPLATEFILE;
    c.orders = {byFile};
    c.tableName = "Templates";
    c.clearBuffer = [] { TEM.clear(); };
    ListBrowser b(c);
    b.selectOrder();
    auto press = [&](char key) {
        setLastKeyCode(key_code::Character);
        setLastKeyChar(static_cast<char32_t>(key));
        b.keyAlert();
        window->setProperty(List, property::Selected, b.selectedRow());
        return std::string(TEM.TEMPLATEFILE.value());
    };
    EXPECT_EQ(press('a'), "Apple.tpl");
    EXPECT_EQ(press('A'), "avocado.tpl");
    EXPECT_EQ(press('a'), "alpha.tpl");  // past the last of them: back to the first
    EXPECT_EQ(press('b'), "berry.tpl");  // another letter: its first record
    EXPECT_EQ(press('c'), "cherry.tpl");
    EXPECT_EQ(press('c'), "cherry.tpl");  // the last of the order: stays there
    EXPECT_EQ(press('b'), "berry.tpl");
    EXPECT_EQ(press('z'), "cherry.tpl");  // no file after it: the last page
    EXPECT_EQ(b.selectedRow(), static_cast<int>(b.page().size()));
}

TEST_F(ListBrowserTest, ImportUnderTheBrowserNeverBreaksIt) {
    addPrompts({{1, "%a"}, {1, "%b"}, {1, "%c"}, {1, "%d"}, {1, "%e"}});
    tab(TabOne);
    auto b = promptBrowser();
    b->selectOrder();
    b->scroll(Move::RowDown);
    window->setProperty(List, property::Selected, b->selectedRow());
    // The catalogue is replaced meanwhile, as an import from another window does.
    PROMPTS().beginBatch();
    PROMPTS().empty();
    PROMPTS().endBatch();
    addPrompts({{1, "%q"}, {1, "%r"}});
    b->scroll(Move::RowDown);
    b->scroll(Move::PageDown);
    b->getSelectedRecord();  // its record has gone: not reported
    b->scroll(Move::Top);
    EXPECT_EQ(page(*b), "[%q] %r");
    EXPECT_TRUE(messages.shown.empty());
}

// A new browser has its table's pages read in while the window waits for its first move, so
// that the first pages after opening cost what later ones do.
TEST_F(ListBrowserTest, ANewBrowserReadsItsTableInBeforeTheFirstPage) {
    test::fillPrompts(20000);
    ASSERT_EQ(lastError(), 0);
    EXPECT_EQ(test::mappedOf("/PROMPTS.sqlite").residentKb, 0);
    tab(TabOne);
    auto b = promptBrowser();
    struct stat st {};
    ASSERT_EQ(::stat("PROMPTS.sqlite", &st), 0);
    ASSERT_TRUE(storage::waitForReadAhead(st.st_dev, st.st_ino, 20000));
    EXPECT_GE(test::mappedOf("/PROMPTS.sqlite").residentKb, st.st_size / 1024);
    b->selectOrder();
    EXPECT_EQ(page(*b), "[%Symbol0] %Symbol1 %Symbol10 %Symbol100");
}

}  // namespace
}  // namespace velloran
