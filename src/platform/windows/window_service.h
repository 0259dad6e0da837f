// The window service as window procedures see it: open and close windows, wait for events,
// show values in controls, read and set properties, and the dialogs, clipboard and threads.
// The desktop program provides it with Qt on the GUI thread; every call here is synchronous.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/field_value.h"
#include "platform/windows/events.h"
#include "platform/windows/window_def.h"

namespace velloran {

// A window's identity with the service; 0 is "no window".
using WindowId = std::int64_t;

// A position and size in dialog units; a control's position is relative to its window.
struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// How a list draws a row's text: in the list's own colour, or in one of a few colours the
// service picks to be readable on the desktop's light or dark colours.
enum class RowStyle {
    Plain,
    Strong,   // stands out most
    Keyword,  // stands out
    Muted,    // recedes
};

// The rows a list shows: each row's fields in column order (fields beyond the columns are not
// shown). A list keeps the rows it was given until it is given others; they never change
// meanwhile, so the service may read them at any time.
class ListRows {
public:
    virtual ~ListRows() = default;
    virtual int count() const = 0;
    // Field `field` (0-based) of row `row` (0-based).
    virtual FieldValue value(int row, int field) const = 0;
    // How row `row` (0-based) is drawn; asked only for the rows the list shows.
    virtual RowStyle style(int /*row*/) const { return RowStyle::Plain; }
};

// Kind codes of controls, as the service reports them; 0 means "no control".
int controlTypeCode(ControlKind kind);

class WindowService {
public:
    virtual ~WindowService() = default;

    // Creates the window of a definition and shows it. A window opened by a procedure thread
    // that already has a window open is a call: the earlier window takes no input until the
    // new one has closed (a frame keeps its standard menu actions and child windows usable).
    virtual WindowId open(const WindowDef& def) = 0;
    virtual void close(WindowId window) = 0;

    // Waits for the window's next event. Called without the turn held.
    virtual Event nextEvent(WindowId window) = 0;
    virtual void post(WindowId window, Event event) = 0;

    // Shows a text or a number in a control (entries, displays, texts, progress bars).
    virtual void setText(WindowId window, ControlNumber control, std::string_view text) = 0;
    virtual void setValue(WindowId window, ControlNumber control, std::int64_t value) = 0;
    // What an entry shows now.
    virtual std::string text(WindowId window, ControlNumber control) = 0;
    virtual void setProperty(WindowId window, ControlNumber control, int property,
                             std::int64_t value) = 0;
    virtual std::int64_t property(WindowId window, ControlNumber control, int property) = 0;
    virtual void focus(WindowId window, ControlNumber control) = 0;
    // Passes a key press to an entry as if the user had typed it there. An entry that shows
    // what the program last put in it is emptied first, so the key's character becomes its
    // first; further keys follow what was typed. While the user is typing into the entry that
    // has the focus, showing a text in it (setText) leaves it alone.
    virtual void typeFirst(WindowId window, ControlNumber entry, std::string_view text) = 0;
    // Gives a list the rows it shows.
    virtual void setListRows(WindowId window, ControlNumber list,
                             std::shared_ptr<const ListRows> rows) = 0;

    // The controls' places, for the window resizer: a control's kind code (0 for none), the
    // last control number, and positions and sizes in dialog units (control 0: the window).
    virtual int controlType(WindowId window, ControlNumber control) = 0;
    virtual ControlNumber lastControl(WindowId window) = 0;
    virtual Rect position(WindowId window, ControlNumber control) = 0;
    virtual void setPosition(WindowId window, ControlNumber control, Rect place) = 0;
    // With a deferred-move count of n above 0, the next n moves are collected and carried out
    // together once the last of them has come (the count is then 0); setting a count of 0 or
    // below carries out what was collected.
    virtual int deferredMoves() = 0;
    virtual void setDeferredMoves(int count) = 0;
    virtual void beep() = 0;
    // The wait pointer over the whole program, or the normal one again.
    virtual void setWaitPointer(bool wait) = 0;

    // The directory dialog: on a choice, `directory` receives the chosen directory, ending
    // with a path separator, and the answer is true; on cancel it is left as it was. The
    // current directory is the same afterwards, whatever the dialog did.
    virtual bool chooseDirectory(WindowId owner, std::string_view title,
                                 std::string& directory) = 0;
    virtual void setClipboard(std::string_view text) = 0;
    // Hands a web address to the desktop, which opens it in the user's web browser; never waits.
    virtual void openAddress(WindowId owner, std::string_view address) = 0;
    // Shows a popup menu of `items` at the mouse pointer over the window and waits until the
    // user has chosen: the chosen item's place in `items` (1-based), or 0 when the menu was
    // closed without a choice.
    virtual int popupMenu(WindowId window, const std::vector<std::string>& items) = 0;

    // The user's settings, kept from one run of the program to the next: the value kept under
    // `key` (e.g. "editor/command"), empty when there is none; setting one keeps it at once.
    virtual std::string setting(std::string_view key) = 0;
    virtual void setSetting(std::string_view key, std::string_view value) = 0;

    // Starts a procedure on a thread of its own with at least the requested stack; the thread
    // takes the turn before it runs the procedure and gives it back when it ends.
    virtual void startThread(std::function<void()> procedure, std::size_t stackSize) = 0;
};

// The service procedures use; set by the program at start-up.
WindowService& windows();
void setWindowService(WindowService* service);

}  // namespace velloran
