// The paged list browser: shows a keyed table in a list control one page at a time, reading
// through a view only the records each move needs, and searching with a step or entry locator.
// It never counts the table and never loads it whole.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/storage/keyed_file.h"
#include "platform/storage/view.h"
#include "platform/windows/window.h"

namespace velloran {

// One sort order of a browser.
struct BrowseOrder {
    ControlNumber tab = 0;  // the sheet's tab that selects it; the last order is the default
    KeyNumber key = 0;
    std::string filter;                         // empty for none
    std::int32_t* resetValue = nullptr;         // the remembered copy of the reset value, or none
    const std::int32_t* resetSource = nullptr;  // the field the reset value follows
    // The step locator: a typed letter steps through the records whose file name (the
    // locator field's text after its last path separator) begins with it. Else the entry
    // locator below.
    bool stepLocator = false;
    ControlNumber locatorEntry = 0;     // the entry locator's control
    TextField* locatorField = nullptr;  // the record buffer's field the locator searches
    // Orders within one template: before a locate, the selected template's number goes into
    // the key's first field.
    std::function<void()> beforeLocate;
};

struct BrowserConfig {
    Window* window = nullptr;
    ControlNumber list = 0;
    ControlNumber sheet = 0;  // the sheet whose tab selects the order; 0 for none
    KeyedFile* table = nullptr;
    std::vector<int> rowFields;       // the table's fields a row carries, in column order
    std::vector<BrowseOrder> orders;  // numbered from 1
    std::string tableName;            // for warnings: "Templates", "Prompts"
    const std::int32_t* refreshWanted = nullptr;  // the window's flag
    std::function<void()> refreshWindow;          // a new selection ends with the window's refresh
    std::function<void()> clearBuffer;            // clears the table's record buffer
};

// A page row: the view's fields, then the mark (always 0) and the record's position.
struct PageRow {
    std::vector<FieldValue> values;
    std::uint8_t MARK = 0;
    std::string POSITION;  // the view's position of the record, up to 512 characters
};

// The six scroll moves, as the list reports them.
enum class Move { RowUp, RowDown, PageUp, PageDown, Top, Bottom };

// The move a list's event reports, or none for an event that is no move.
std::optional<Move> moveOf(int eventCode);

class ListBrowser {
public:
    explicit ListBrowser(BrowserConfig config);

    // Works out the active order from the sheet and rebuilds the page when the order, its
    // reset value or the window's refresh-wanted flag asks for it.
    void selectOrder();
    void scroll(Move move);
    void thumbDragged();
    void newSelection();
    void keyAlert();
    // The user accepted the active order's locator entry.
    void entryLocator();
    // Re-reads the selected row's record into the record buffer.
    void getSelectedRecord();
    // Rebuilds the page at the first record at or after the record buffer's key values.
    void locate();
    void postNewSelection();
    // Whether the table may have changed since the page was read (an import, here or in
    // another program): the rows shown may then name records that are no longer there.
    bool pageOutdated();
    // Where a page read anew begins: at the key values of the row the list has selected (at
    // the top of the order when the page is empty), or at the top of the order.
    enum class Reread { AtPlace, FromTop };
    // Reads the page anew, never from the rows' record positions, and leaves the selected row
    // in the record buffer; posts nothing. An order with a reset value takes its source's
    // value first.
    void reread(Reread from);
    // Rebuilds the page at the first record at or after the record buffer's key values, as a
    // locate does, but posts nothing.
    void locateQuietly();

    // State the window reads.
    int thumbPosition() const { return thumb_; }
    int sortOrder() const { return sortOrder_; }
    const BrowseOrder& activeOrder() const;
    const std::vector<PageRow>& page() const { return page_; }
    int selectedRow() const { return selected_; }
    void freePage();

private:
    // What kind of page the next build makes.
    //   None     idle: no build under way.
    //   Located  the view stands at a located record; it goes on row 1 unless the order ends
    //            first, and is highlighted.
    //   Top      the page from the start of the order (or from the reset position).
    //   Bottom   the last page of the order, last row selected.
    enum class Anchor { None, Located, Top, Bottom };

    int pageSize() const;
    void resetView();
    void fill();
    void buildPage();
    void rowDown();
    void rowToBuffer(const PageRow& row);
    PageRow bufferToRow() const;
    void showPage();
    void selectInList();
    void takeListSelection();
    void setThumb();
    bool firstCharacterMatches(char32_t c) const;

    BrowserConfig config_;
    std::unique_ptr<View> view_;
    std::vector<PageRow> page_;
    int selected_ = 0;        // 1-based; 0 while the page is empty
    int rowsToFill_ = 0;      // after a fill, above 0 when the view ran out of records
    bool forward_ = true;     // the fill direction
    bool addRows_ = true;     // off during the single read of a locate
    bool skipFirst_ = false;  // the fill continues from a row already on the page
    Anchor anchor_ = Anchor::None;
    std::string highlighted_;  // the position to select once a page is built; empty for none
    int sortOrder_ = 0;        // 0 before the first refresh
    int previousSortOrder_ = 0;
    bool resetChanged_ = false;
    Move currentMove_ = Move::RowDown;
    int thumb_ = 0;  // 0 to 100
    bool selectionPosted_ = false;
    bool locating_ = false;
    std::uint64_t readMark_ = 0;  // the table's change mark when the page was last read whole
};

}  // namespace velloran
