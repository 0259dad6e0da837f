// An in-memory window service for fast headless tests of window procedures: it keeps each
// window's controls as plain state, hands a procedure the events and steps a test queued, and
// records what the procedure showed, moved, selected and asked for. No Qt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/windows/window_service.h"

namespace velloran::test {

// Windows are looked up by title for the test's side: the one opened last with that title.
// A window's state stays readable after it has closed, so a test can look at what a procedure
// left behind once it has returned.
//
// Events: opening a window queues its opened event first, as the desktop service does, then
// whatever the test queued for its title before it opened. When a window has nothing queued,
// nextEvent answers a close-window event, so a procedure under test runs through what the
// test queued and then ends instead of waiting for ever.
//
// A test sets it with setWindowService(&fake) and resets it to nullptr only once its windows
// are destroyed (a Window still open closes itself through the service).
//
// Threads: startThread runs the procedure on a new thread and waits for it to end before it
// returns (the caller's turn is given up meanwhile), so a test runs a whole program on its own
// thread, one procedure after another. The requested stack size is recorded, not applied.
class FakeWindows final : public WindowService {
public:
    // A control move as it was carried out.
    struct Move {
        WindowId window = 0;
        ControlNumber control = 0;
        Rect place;
        int batch = 0;  // the deferred batch it came in (1, 2, …); 0 for a move made at once
    };

    FakeWindows() = default;
    FakeWindows(const FakeWindows&) = delete;
    FakeWindows& operator=(const FakeWindows&) = delete;
    ~FakeWindows() override = default;

    // WindowService. Positions start at the definition's: each control's x, y, width and
    // height (a 0 stays 0: there is no natural size here), the window at 0, 0 and its
    // definition's width and height. A tab's move does nothing but counts towards a deferred
    // batch, as on the desktop.
    WindowId open(const WindowDef& def) override;
    void close(WindowId window) override;
    Event nextEvent(WindowId window) override;
    void post(WindowId window, Event event) override;
    void setText(WindowId window, ControlNumber control, std::string_view text) override;
    void setValue(WindowId window, ControlNumber control, std::int64_t value) override;
    std::string text(WindowId window, ControlNumber control) override;
    // Width and Height act on the control's place; Selected on a list holds a row from 1 to
    // the rows it was given (anything else clears it), on a sheet one of its tabs; Items is
    // the list's page size; every other property holds what was last set (Hidden starts at the
    // definition's, a sheet's Selected at its first tab).
    void setProperty(WindowId window, ControlNumber control, int property,
                     std::int64_t value) override;
    std::int64_t property(WindowId window, ControlNumber control, int property) override;
    void focus(WindowId window, ControlNumber control) override;
    // As the user typing into the entry: it shows the text and counts as typed into.
    void typeFirst(WindowId window, ControlNumber entry, std::string_view text) override;
    void setListRows(WindowId window, ControlNumber list,
                     std::shared_ptr<const ListRows> rows) override;
    int controlType(WindowId window, ControlNumber control) override;
    ControlNumber lastControl(WindowId window) override;
    Rect position(WindowId window, ControlNumber control) override;
    void setPosition(WindowId window, ControlNumber control, Rect place) override;
    int deferredMoves() override;
    void setDeferredMoves(int count) override;
    void beep() override;
    void setWaitPointer(bool wait) override;
    bool chooseDirectory(WindowId owner, std::string_view title, std::string& directory) override;
    void setClipboard(std::string_view text) override;
    void openAddress(WindowId owner, std::string_view address) override;
    // Answers what the test queued with answerPopup, in order; 0 once nothing is queued.
    int popupMenu(WindowId window, const std::vector<std::string>& items) override;
    // Settings are held in memory, for as long as the fake lives.
    std::string setting(std::string_view key) override;
    void setSetting(std::string_view key, std::string_view value) override;
    void startThread(std::function<void()> procedure, std::size_t stackSize) override;

    // What the user does. An event or step queued by title goes to the open window opened last
    // with that title, or else waits for the next window to open with it. As on the desktop, an
    // event from here carries, when it is handed over, the texts of the editable entries typed
    // into since the procedure last showed a value in them, and of the entry it belongs to,
    // unless the test gave it texts of its own; events a procedure posts carry none.
    void push(std::string_view title, Event event);
    void push(WindowId window, Event event);
    // A step that runs when the window's procedure reaches it while waiting for an event (on
    // the procedure's thread, without the turn); then the procedure goes on waiting.
    void pushStep(std::string_view title, std::function<void()> step);
    // Queues a drag of the window's frame: the new size, then the resized event.
    void pushResize(std::string_view title, int width, int height);
    // Sets the window's size now, raised to the minimum width and height set on it.
    void setWindowSize(WindowId window, int width, int height);
    void setWindowSize(std::string_view title, int width, int height);
    // Moves the window without changing its size.
    void moveWindow(std::string_view title, int x, int y);
    // Types into an entry: what it shows now.
    void type(std::string_view title, ControlNumber entry, std::string_view text);
    // Selects a list's row as a click does, without its event (queue NewSelection for that).
    void selectRow(std::string_view title, ControlNumber list, int row);
    // The rows a page of the list shows (5 unless set).
    void setPageSize(std::string_view title, ControlNumber list, int rows);
    // The directory the directory dialog chooses; nullopt cancels it (the default).
    void answerDirectory(std::optional<std::string> directory);
    // The item the next popup menu's user chooses (1-based; 0 closes it without a choice).
    void answerPopup(int place);

    // What the procedures did. A title that no window had answers empty values.
    WindowId windowId(std::string_view title) const;  // the window opened last with it; 0 for none
    bool isOpen(std::string_view title) const;
    std::vector<WindowDef> opened() const;  // every window's definition, in the order opened
    std::string textOf(std::string_view title, ControlNumber control) const;
    std::optional<std::int64_t> valueOf(std::string_view title, ControlNumber control) const;
    std::int64_t propertyOf(std::string_view title, ControlNumber control, int property) const;
    Rect placeOf(std::string_view title, ControlNumber control) const;
    ControlNumber focusOf(std::string_view title) const;  // 0 when nothing was given the focus
    std::shared_ptr<const ListRows> rowsOf(std::string_view title, ControlNumber list) const;
    std::vector<Move> moves() const;  // in the order carried out
    int batches() const;              // deferred batches carried out
    int beeps() const;
    bool waitPointer() const;
    std::string clipboard() const;
    std::vector<std::string> addresses() const;            // handed to the desktop, in order
    std::vector<std::string> directoryTitles() const;      // of the directory dialogs shown
    std::vector<std::size_t> threadStacks() const;         // requested by startThread, in order
    std::vector<std::vector<std::string>> popups() const;  // the items of each popup shown

private:
    struct Control {
        ControlKind kind = ControlKind::Box;
        Rect place;
        std::string text;
        bool typed = false;  // typed into since the procedure last showed a value in it
        std::optional<std::int64_t> value;
        std::map<int, std::int64_t> properties;
        std::shared_ptr<const ListRows> rows;
        int pageSize = 5;
        ControlNumber sheet = 0;  // for a tab, the sheet it belongs to
    };
    // An event, or a test's step when `step` is set.
    struct Queued {
        Event event;
        std::function<void()> step;
        bool fromUser = false;  // takes the entries' texts when handed over
    };
    struct Win {
        WindowId id = 0;
        WindowDef def;
        bool open = true;
        std::vector<Control> controls;  // control n at n; 0 is the window itself
        std::deque<Queued> queued;
        ControlNumber focused = 0;
    };

    Win* find(WindowId id) const;
    Win* openWindow(WindowId id) const;
    Win* byTitle(std::string_view title) const;
    Control* control(Win* w, ControlNumber control) const;
    void enqueue(std::string_view title, Queued item);
    void resize(Win& w, int width, int height);
    void carryOut(const Move& move);
    void carryOutCollected();
    static Event eventToHand(Win& w, Queued& item);

    mutable std::mutex mutex_;
    std::map<WindowId, std::unique_ptr<Win>> windows_;
    WindowId nextId_ = 1;
    std::vector<std::pair<std::string, Queued>> waiting_;  // queued by title before it opened
    int deferred_ = 0;                                     // the deferred-move count
    std::vector<Move> collected_;                          // moves of the open batch
    int collectedCount_ = 0;                               // of them, tabs' moves counted too
    std::vector<Move> moves_;
    int batches_ = 0;
    int beeps_ = 0;
    bool waitPointer_ = false;
    std::string clipboard_;
    std::vector<std::string> addresses_;
    std::optional<std::string> directoryAnswer_;
    std::vector<std::string> directoryTitles_;
    std::vector<std::size_t> threadStacks_;
    std::deque<int> popupAnswers_;
    std::vector<std::vector<std::string>> popups_;
    std::map<std::string, std::string, std::less<>> settings_;
};

}  // namespace velloran::test
