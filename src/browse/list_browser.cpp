#include "browse/list_browser.h"

#include <algorithm>
#include <cassert>

#include "catalogue/warnings.h"
#include "platform/error.h"
#include "platform/text/encoding.h"

namespace velloran {

namespace {

// The rows the list shows: a copy of the page, which never changes once given.
class PageSnapshot final : public ListRows {
public:
    // Takes only the values; the positions stay with the browser.
    explicit PageSnapshot(const std::vector<PageRow>& page) {
        rows_.reserve(page.size());
        for (const auto& row : page) rows_.push_back(row.values);
    }
    int count() const override { return static_cast<int>(rows_.size()); }
    // The row must lie below count(), as it is not checked; a field beyond the row's values reads
    // as an empty string.
    FieldValue value(int row, int field) const override {
        const auto& values = rows_[static_cast<std::size_t>(row)];
        return field < static_cast<int>(values.size()) ? values[static_cast<std::size_t>(field)]
                                                       : FieldValue{std::string()};
    }

private:
    std::vector<std::vector<FieldValue>> rows_;
};

// Folds a to z only: accented letters match just themselves.
char32_t foldAscii(char32_t c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

// A step locator's field holds a file's whole path; typed letters are compared with the
// file's name after its last path separator. What comes before is the directory, which the
// files of one import share, so the order of the paths is that of the names.
std::string_view directoryOf(std::string_view path) {
    // The separator stays with the directory: "a/b/c.tpl" gives "a/b/", which leaves "c.tpl" to
    // nameOf(). A path without one has an empty directory.
    const auto separator = path.rfind('/');
    return separator == std::string_view::npos ? std::string_view() : path.substr(0, separator + 1);
}

std::string_view nameOf(std::string_view path) { return path.substr(directoryOf(path).size()); }

std::string utf8(char32_t c) {
    std::string out;
    appendUtf8(out, c);
    return out;
}

}  // namespace

ListBrowser::ListBrowser(BrowserConfig config)
    : config_(std::move(config)), view_(std::make_unique<View>(*config_.table)) {
    assert(config_.window != nullptr && !config_.orders.empty());
    // The window is about to show its first page, and the user will page through it soon:
    // the table's pages are read in meanwhile, so that the first moves cost what later ones do.
    config_.table->readAhead();
}

// Order numbers start at 1; the clamp makes the first order active while sortOrder_ is still 0.
const BrowseOrder& ListBrowser::activeOrder() const {
    const int index = std::clamp(sortOrder_, 1, static_cast<int>(config_.orders.size()));
    return config_.orders[static_cast<std::size_t>(index - 1)];
}

// At least 1, so that a list too low for a whole row still gets one read.
int ListBrowser::pageSize() const {
    return std::max<int>(1,
                         static_cast<int>(config_.window->property(config_.list, property::Items)));
}

void ListBrowser::freePage() {
    page_.clear();
    selected_ = 0;
    view_->close();
}

// The view is closed first and opened with the order and filter just set. A failed open only
// warns, and page_ is left for the caller to clear.
void ListBrowser::resetView() {
    const BrowseOrder& order = activeOrder();
    view_->close();
    view_->setOrder(order.key);
    view_->setFilter(order.filter);  // read, and checked, when the view opens
    view_->open();
    if (lastError() != error::NoError) ShowWarning(36);
}

// Writes only the fields a row carries; the buffer's other fields keep what they held, so this
// alone does not restore a whole record.
void ListBrowser::rowToBuffer(const PageRow& row) {
    const auto& buffer = config_.table->buffer();
    for (std::size_t i = 0; i < config_.rowFields.size() && i < row.values.size(); ++i) {
        assignField(buffer[static_cast<std::size_t>(config_.rowFields[i])], row.values[i]);
    }
}

// Call it only while the view stands on the record in the buffer, since the position comes from
// the view.
PageRow ListBrowser::bufferToRow() const {
    PageRow row;
    const auto& buffer = config_.table->buffer();
    for (int field : config_.rowFields)
        row.values.push_back(fieldValue(buffer[static_cast<std::size_t>(field)]));
    row.POSITION = view_->position();
    return row;
}

// Reads up to rowsToFill_ records, going on from the page's last row (first row when backwards),
// or from where the view stands when the page is empty. Callers read the count left over: 10
// wanted and 4 found leaves 6. On a full page of 10, one row forwards expects 2 records: the
// boundary row, skipped, and the new one, which pushes row 1 out.
void ListBrowser::fill() {
    std::string boundary;
    if (page_.empty()) {
        skipFirst_ = false;
    } else {
        boundary = forward_ ? page_.back().POSITION : page_.front().POSITION;
        view_->reset(boundary);
        skipFirst_ = true;
    }
    const int size = pageSize();
    // The records wanted (and the boundary row read again) come in one read of the view.
    view_->expect(rowsToFill_ + (skipFirst_ ? 1 : 0));
    while (rowsToFill_ > 0) {
        if (forward_) view_->next();
        else view_->previous();
        if (lastError() == error::NoMoreRecords) break;
        if (lastError() != error::NoError) {
            ShowWarning(35, config_.tableName);
            config_.window->post(event::CloseWindow);
            return;
        }
        // The boundary record may have gone since the page was read; the first record read is then
        // a new one and is kept.
        if (skipFirst_) {
            skipFirst_ = false;
            if (view_->position() == boundary) continue;
        }
        // With addRows_ off the record still counts as found, but only the view moves.
        if (addRows_) {
            if (static_cast<int>(page_.size()) >= size) {
                if (forward_) page_.erase(page_.begin());
                else page_.pop_back();
            }
            if (forward_) page_.push_back(bufferToRow());
            else page_.insert(page_.begin(), bufferToRow());
        }
        --rowsToFill_;
    }
    addRows_ = true;
}

// The caller sets anchor_ first. A located record is read again as row 1, because the view is
// reset to its position and the page is empty when fill() starts.
void ListBrowser::buildPage() {
    windows().setWaitPointer(true);
    // Taken before any reading, so a change made during the build shows up as an outdated page.
    readMark_ = config_.table->changeMark();
    if (anchor_ == Anchor::Located) {
        highlighted_ = view_->position();
        view_->reset(highlighted_);
        anchor_ = Anchor::Top;
    } else {
        highlighted_.clear();
        resetView();
    }
    page_.clear();
    rowsToFill_ = pageSize();
    forward_ = anchor_ != Anchor::Bottom;
    fill();
    // With 10 rows to a page and the located record third from the end, the first fill adds 3 rows
    // and leaves 7; the second puts up to 7 earlier rows above them, and the record ends on row 8.
    if (!highlighted_.empty() && rowsToFill_ > 0) {
        // The order ended before the page was full: complete it the other way.
        if (page_.empty()) resetView();
        forward_ = !forward_;
        fill();
    }
    if (page_.empty()) {
        if (config_.clearBuffer) config_.clearBuffer();
        selected_ = 0;
    } else {
        selected_ = 0;
        if (!highlighted_.empty()) {
            for (std::size_t i = 0; i < page_.size() && selected_ == 0; ++i) {
                if (page_[i].POSITION == highlighted_) selected_ = static_cast<int>(i + 1);
            }
            // The located record is not among the rows read; the last row stands in for it.
            if (selected_ == 0) selected_ = static_cast<int>(page_.size());
        } else {
            selected_ = anchor_ == Anchor::Bottom ? static_cast<int>(page_.size()) : 1;
        }
    }
    showPage();
    if (!page_.empty()) {
        selectInList();
        rowToBuffer(page_[static_cast<std::size_t>(selected_ - 1)]);
    }
    const BrowseOrder& order = activeOrder();
    // With no rows there is nothing to locate; a later build that finds rows enables the entry
    // again.
    if (!order.stepLocator && order.locatorEntry != 0) {
        config_.window->setProperty(order.locatorEntry, property::Disabled, page_.empty() ? 1 : 0);
    }
    windows().setWaitPointer(false);
    anchor_ = Anchor::None;
}

void ListBrowser::locate() {
    locateQuietly();
    postNewSelection();
}

void ListBrowser::locateQuietly() {
    locating_ = true;
    const BrowseOrder& order = activeOrder();
    view_->close();
    if (order.beforeLocate) order.beforeLocate();
    view_->setOrderFromBuffer(order.key);
    view_->setFilter(order.filter);  // read, and checked, when the view opens
    view_->open();
    if (lastError() != error::NoError) ShowWarning(36);
    page_.clear();
    rowsToFill_ = 1;
    forward_ = true;
    addRows_ = false;
    fill();  // reads the located record without adding it
    anchor_ = rowsToFill_ == 1 ? Anchor::Bottom : Anchor::Located;
    buildPage();
    locating_ = false;
}

// On the last row the page slides instead: selected_ keeps its number, which now means the record
// just added. At the end of the order nothing changes. Showing the result is left to the caller.
void ListBrowser::rowDown() {
    if (selected_ < static_cast<int>(page_.size())) {
        ++selected_;
        return;
    }
    rowsToFill_ = 1;
    forward_ = true;
    fill();
}

void ListBrowser::scroll(Move move) {
    if (page_.empty()) {
        postNewSelection();
        return;
    }
    currentMove_ = move;
    const int size = pageSize();
    switch (move) {
    case Move::RowUp:
        if (selected_ > 1) {
            --selected_;
        } else {
            rowsToFill_ = 1;
            forward_ = false;
            fill();
        }
        break;
    case Move::RowDown: rowDown(); break;
    case Move::PageUp:
    case Move::PageDown:
        // The highlight keeps its row number while the page slides under it. With 4 records left
        // and a page of 10, PageDown adds 4 and leaves 6, so a highlight on row 3 goes to row 9.
        rowsToFill_ = size;
        forward_ = move == Move::PageDown;
        fill();
        if (rowsToFill_ > 0) {
            // The order ended: the highlight moves on by the rows still wanted.
            if (forward_)
                selected_ = std::min(selected_ + rowsToFill_, static_cast<int>(page_.size()));
            else selected_ = std::max(selected_ - rowsToFill_, 1);
        }
        break;
    case Move::Top:
    case Move::Bottom:
        // The page is read whole here, so the mark is renewed; row and page moves keep the old
        // mark.
        readMark_ = config_.table->changeMark();
        page_.clear();
        resetView();
        rowsToFill_ = size;
        forward_ = move == Move::Top;
        fill();
        selected_ = forward_ ? 1 : static_cast<int>(page_.size());
        break;
    }
    // If the table turns out empty, Top has set selected_ to 1 with no row behind it; the clamp
    // brings it back to 0.
    selected_ = std::clamp(selected_, page_.empty() ? 0 : 1, static_cast<int>(page_.size()));
    showPage();
    selectInList();
    postNewSelection();
    setThumb();
}

// Uses what the last fill left in rowsToFill_ and forward_, so it comes after the move. 50 stands
// for any place where that fill got all its rows.
void ListBrowser::setThumb() {
    thumb_ = 50;
    if (pageSize() > static_cast<int>(page_.size())) thumb_ = 0;
    else if (rowsToFill_ > 0) thumb_ = forward_ ? 100 : 0;
}

std::optional<Move> moveOf(int eventCode) {
    switch (eventCode) {
    case event::ScrollUp: return Move::RowUp;
    case event::ScrollDown: return Move::RowDown;
    case event::PageUp: return Move::PageUp;
    case event::PageDown: return Move::PageDown;
    case event::ScrollTop: return Move::Top;
    case event::ScrollBottom: return Move::Bottom;
    default: return std::nullopt;
    }
}

// Only the two ends act, posted as the events moveOf() turns into Top and Bottom; a thumb dropped
// between them moves nothing.
void ListBrowser::thumbDragged() {
    const auto at = config_.window->property(config_.list, property::VScrollPos);
    if (at <= 1) config_.window->post(event::ScrollTop, config_.list);
    else if (at >= 100) config_.window->post(event::ScrollBottom, config_.list);
}

// The flag is cleared first, so a selection asked for while this one is handled is posted again.
void ListBrowser::newSelection() {
    selectionPosted_ = false;
    // A right click selects the row under the pointer, as a left click does, so the window's
    // context menu and everything that follows the selection act on the row it shows.
    if (lastKeyCode() == key_code::MouseRight) setLastKeyCode(0);
    if (page_.empty()) return;
    takeListSelection();
    rowToBuffer(page_[static_cast<std::size_t>(selected_ - 1)]);
    config_.window->setProperty(config_.list, property::VScroll,
                                pageSize() > static_cast<int>(page_.size()) ? 0 : 1);
    if (config_.refreshWindow) config_.refreshWindow();
}

// At most one event waits at a time: calls made before newSelection() runs fold into one.
void ListBrowser::postNewSelection() {
    if (selectionPosted_) return;
    selectionPosted_ = true;
    config_.window->post(event::NewSelection, config_.list);
}

void ListBrowser::getSelectedRecord() {
    if (page_.empty()) return;
    takeListSelection();
    // The row shown goes into the buffer first: a record that has gone since leaves what the
    // list shows, never another record.
    const PageRow& row = page_[static_cast<std::size_t>(selected_ - 1)];
    rowToBuffer(row);
    view_->reread(row.POSITION);
}

// Follows the row the list shows selected, when it lies on the page.
void ListBrowser::takeListSelection() {
    const auto chosen =
        static_cast<int>(config_.window->property(config_.list, property::Selected));
    if (chosen >= 1 && chosen <= static_cast<int>(page_.size())) selected_ = chosen;
}

// Before the first selectOrder() there is no page to be outdated.
bool ListBrowser::pageOutdated() {
    return sortOrder_ != 0 && config_.table->changeMark() != readMark_;
}

void ListBrowser::reread(Reread from) {
    if (sortOrder_ == 0) return;
    const BrowseOrder& order = activeOrder();
    if (order.resetValue != nullptr) *order.resetValue = *order.resetSource;
    if (page_.empty() || from == Reread::FromTop) {
        anchor_ = Anchor::Top;
        buildPage();
    } else {
        takeListSelection();
        rowToBuffer(page_[static_cast<std::size_t>(selected_ - 1)]);
        locateQuietly();
    }
    // What a new selection would do, here and now: nothing is left queued, so the window can
    // go on at once with the event it was about to handle.
    config_.window->setProperty(config_.list, property::VScroll,
                                pageSize() > static_cast<int>(page_.size()) ? 0 : 1);
}

void ListBrowser::selectOrder() {
    previousSortOrder_ = sortOrder_;
    resetChanged_ = false;
    const auto tab =
        config_.sheet != 0 ? config_.window->property(config_.sheet, property::Selected) : 0;
    // The last order stands unless a tab matches. Orders with tab 0 are passed over, or they would
    // match a browser without a sheet, where tab is 0 too.
    sortOrder_ = static_cast<int>(config_.orders.size());
    for (std::size_t i = 0; i < config_.orders.size(); ++i) {
        if (config_.orders[i].tab != 0 && config_.orders[i].tab == tab) {
            sortOrder_ = static_cast<int>(i + 1);
            break;
        }
    }
    const BrowseOrder& order = activeOrder();
    const bool sameOrder = sortOrder_ == previousSortOrder_;
    if (sameOrder && order.resetValue != nullptr && *order.resetValue != *order.resetSource) {
        resetChanged_ = true;
    }
    const bool refreshWanted = config_.refreshWanted != nullptr && *config_.refreshWanted != 0;
    if (sameOrder && !resetChanged_ && !refreshWanted) {
        // The page stands, but the buffer may have been used for another record since.
        if (!page_.empty()) rowToBuffer(page_[static_cast<std::size_t>(selected_ - 1)]);
        return;
    }
    if (order.resetValue != nullptr) *order.resetValue = *order.resetSource;
    // Has to precede resetView(), which closes the view this reads through. The whole record is
    // wanted because the new order's key may use fields the rows do not carry.
    getSelectedRecord();
    resetView();
    // On a first page or after a changed reset value the build starts at the top, without looking
    // for the earlier selection.
    if (previousSortOrder_ == 0 || resetChanged_) {
        page_.clear();
        anchor_ = Anchor::Top;
        buildPage();
        postNewSelection();
    } else {
        // A new order, or a forced refresh: the record that was selected stays selected.
        locate();
    }
    if (!page_.empty()) rowToBuffer(page_[static_cast<std::size_t>(selected_ - 1)]);
}

// Reads the record buffer, so the row to be tested must be put there first.
bool ListBrowser::firstCharacterMatches(char32_t c) const {
    const TextField* field = activeOrder().locatorField;
    return field != nullptr && foldAscii(firstCharacter(nameOf(field->value()))) == foldAscii(c);
}

void ListBrowser::keyAlert() {
    if (page_.empty() || lastKeyCode() == key_code::MouseLeft2) {
        postNewSelection();
        return;
    }
    const BrowseOrder& order = activeOrder();
    const char32_t c = lastKeyChar();
    if (order.stepLocator) {
        if (c != ' ' && c != 0 && order.locatorField != nullptr) {
            rowToBuffer(page_[static_cast<std::size_t>(selected_ - 1)]);
            // Typing "a" on "alpha" steps down a row. If that row is "apex", it is selected; if it
            // is "beta", the second test fails and locate() goes back to the first name at or
            // after "a".
            if (firstCharacterMatches(c)) {
                rowDown();
                showPage();
                rowToBuffer(page_[static_cast<std::size_t>(selected_ - 1)]);
            }
            if (firstCharacterMatches(c)) {
                // The list must learn of the new row, or the posted selection would take the old
                // one back from it.
                selectInList();
            } else {
                // The letter alone as the name, in the directory of the selected file.
                *order.locatorField =
                    std::string(directoryOf(order.locatorField->value())) + utf8(c);
                locate();
            }
        }
    } else if (c != ' ' && c != 0 && order.locatorEntry != 0) {
        // The character becomes the first of the locator entry, which takes the focus.
        config_.window->focus(order.locatorEntry);
        windows().typeFirst(config_.window->id(), order.locatorEntry, utf8(c));
    }
    postNewSelection();
}

// The field searched is the record buffer's own, so the entry's text must be in it already. A
// blank one leaves the page as it is.
void ListBrowser::entryLocator() {
    const BrowseOrder& order = activeOrder();
    if (order.locatorField == nullptr || order.locatorField->blank()) return;
    locate();
    config_.window->focus(config_.list);
    postNewSelection();
}

// Each call hands over a fresh copy, so changes to page_ stay unseen until the next call.
void ListBrowser::showPage() {
    windows().setListRows(config_.window->id(), config_.list,
                          std::make_shared<PageSnapshot>(page_));
}

void ListBrowser::selectInList() {
    config_.window->setProperty(config_.list, property::Selected, selected_);
}

}  // namespace velloran
