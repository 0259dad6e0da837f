/*
 * Keeps windows as plain data in memory and plays both sides of them: a window procedure calls the
 * service methods, while a test queues input, sets answers and reads back the outcome. Input goes
 * into a window's queue directly, or through a waiting list that open drains, and nextEvent takes
 * it out in order. One non-recursive mutex guards the shared state, so the private helpers take no
 * lock and rely on their caller holding it. Test steps and thread procedures call back into the
 * service and therefore run with it released. Lookups by id for the service skip closed windows;
 * the test's readers by title still see them.
 */
#include "support/fake_windows.h"

#include <algorithm>
#include <exception>
#include <thread>

#include "platform/windows/turn.h"

namespace velloran::test {

namespace {

// The kinds whose defined text becomes their shown text when a window opens. For other kinds
// textOf stays empty until something sets a text, even if the definition carries one.
bool showsText(ControlKind kind) {
    return kind == ControlKind::Text || kind == ControlKind::Prompt ||
           kind == ControlKind::Display || kind == ControlKind::Entry ||
           kind == ControlKind::Button;
}

// What nextEvent hands out when the window is closed, unknown or has nothing left queued.
Event closeEvent() {
    Event e;
    e.code = event::CloseWindow;
    return e;
}

}  // namespace

// The lookups expect the caller to hold the lock.
FakeWindows::Win* FakeWindows::find(WindowId id) const {
    const auto it = windows_.find(id);
    return it == windows_.end() ? nullptr : it->second.get();
}

// A closed window counts as missing here, which is how the service methods turn late calls into
// no-ops or empty answers.
FakeWindows::Win* FakeWindows::openWindow(WindowId id) const {
    Win* w = find(id);
    return w != nullptr && w->open ? w : nullptr;
}

// Ids only grow, so walking the map backwards meets the newest window first. Closed windows match
// too, so callers that change a window check `open` themselves. The match is on the definition's
// title, which a later setText on control 0 does not alter.
FakeWindows::Win* FakeWindows::byTitle(std::string_view title) const {
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
        if (it->second->def.title == title) return it->second.get();
    }
    return nullptr;
}

// Accepts a null window, so lookups can be chained without a check between them. Number 0 gives
// the window's own entry; callers for which that makes no sense test for it separately. With three
// defined controls, 0 to 3 are valid and 4 gives null.
FakeWindows::Control* FakeWindows::control(Win* w, ControlNumber number) const {
    if (w == nullptr || number < 0 || number >= static_cast<ControlNumber>(w->controls.size()))
        return nullptr;
    return &w->controls[static_cast<std::size_t>(number)];
}

WindowId FakeWindows::open(const WindowDef& def) {
    std::lock_guard lock(mutex_);
    auto owned = std::make_unique<Win>();
    Win& w = *owned;
    w.id = nextId_++;
    w.def = def;
    // One more than the definition has: definition i becomes control i + 1, leaving place 0 for
    // the window itself.
    w.controls.resize(def.controls.size() + 1);
    w.controls[0].place = {0, 0, def.width, def.height};
    ControlNumber sheet = 0;
    for (std::size_t i = 0; i < def.controls.size(); ++i) {
        const ControlDef& cdef = def.controls[i];
        const auto number = static_cast<ControlNumber>(i + 1);
        Control& c = w.controls[i + 1];
        c.kind = cdef.kind;
        c.place = {cdef.x, cdef.y, cdef.width, cdef.height};
        if (showsText(cdef.kind)) c.text = cdef.text;
        c.properties[property::Hidden] = cdef.hidden ? 1 : 0;
        // A property never set reads as 0, so a control without a colour of its own reports 0. The
        // components are packed with red lowest: red 1, green 2, blue 3 gives 1 + 512 + 196608 =
        // 197121.
        if (cdef.hasColour && cdef.kind != ControlKind::Box) {
            c.properties[property::FontColour] =
                cdef.colour.red | (cdef.colour.green << 8) | (cdef.colour.blue << 16);
        }
        if (cdef.kind == ControlKind::Sheet) {
            // Later tabs attach to this sheet until another sheet comes. A tab met before the
            // first sheet keeps sheet 0 and can't be selected on one.
            sheet = number;
        } else if (cdef.kind == ControlKind::Tab && sheet != 0) {
            // A tab belongs to the sheet before it; a sheet starts on its first tab.
            c.sheet = sheet;
            // try_emplace leaves an existing value alone, so the first tab wins: for a sheet
            // numbered 2 with tabs 3 and 4, Selected is set to 3 and the second attempt changes
            // nothing.
            w.controls[static_cast<std::size_t>(sheet)].properties.try_emplace(property::Selected,
                                                                               number);
        }
    }
    // Must be queued before the waiting items below, so the procedure sees its window open before
    // any of the test's input.
    Queued opened;
    opened.event.code = event::OpenWindow;
    w.queued.push_back(std::move(opened));
    // Takes every item waiting for this title, in the order queued, so a second window opened
    // later with the same title gets only what is queued after this.
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        if (it->first == def.title) {
            w.queued.push_back(std::move(it->second));
            it = waiting_.erase(it);
        } else {
            ++it;
        }
    }
    // Only the owning pointer moves; the Win stays where it is, so `w` can still be used for the
    // return value.
    windows_[w.id] = std::move(owned);
    return w.id;
}

// The Win stays in the map for the test to read. Clearing the queue drops events and steps not yet
// reached, and a step dropped this way never runs.
void FakeWindows::close(WindowId window) {
    std::lock_guard lock(mutex_);
    if (Win* w = openWindow(window)) {
        w->open = false;
        w->queued.clear();
    }
}

// Fills in the entry texts at hand-over rather than when the event was queued, so they reflect
// what steps and the procedure did in between. Expects the lock to be held.
Event FakeWindows::eventToHand(Win& w, Queued& item) {
    Event e = std::move(item.event);
    if (!item.fromUser || !e.entryTexts.empty()) return e;
    for (std::size_t i = 0; i < w.def.controls.size(); ++i) {
        const ControlDef& cdef = w.def.controls[i];
        const auto number = static_cast<ControlNumber>(i + 1);
        Control& c = w.controls[i + 1];
        if (cdef.kind != ControlKind::Entry || cdef.readOnly) continue;
        // With entry 2 typed into and entry 5 untouched, an event for entry 5 carries both texts,
        // while an event for another control carries only entry 2's. An entry stays typed after
        // hand-over, so later events carry its text again until it is accepted or the procedure
        // shows a value in it.
        if (!c.typed && e.control != number) continue;
        e.entryTexts.emplace_back(number, c.text);
        // Accepting an entry ends its editing.
        if (e.code == event::Accepted && e.control == number) c.typed = false;
    }
    return e;
}

Event FakeWindows::nextEvent(WindowId window) {
    for (;;) {
        // Declared outside the locked block so that a step, once taken from the queue, outlives
        // the lock and can run after it is released.
        Queued item;
        {
            std::lock_guard lock(mutex_);
            // Looked up afresh on each round, because the step just run may have closed this
            // window or queued more for it.
            Win* w = openWindow(window);
            if (w == nullptr || w->queued.empty()) return closeEvent();
            item = std::move(w->queued.front());
            w->queued.pop_front();
            if (!item.step) return eventToHand(*w, item);
        }
        // Outside the lock: a step drives the service itself.
        item.step();
    }
}

// Goes behind whatever is already queued. A post to a closed window is dropped.
void FakeWindows::post(WindowId window, Event event) {
    std::lock_guard lock(mutex_);
    if (Win* w = openWindow(window)) w->queued.push_back(Queued{std::move(event), {}, false});
}

void FakeWindows::setText(WindowId window, ControlNumber number, std::string_view text) {
    std::lock_guard lock(mutex_);
    Win* w = openWindow(window);
    if (Control* c = control(w, number)) {
        // Both conditions are needed: typing in an entry that has lost the focus is overwritten,
        // and a focused entry nobody typed into takes the new text.
        if (c->typed && w->focused == number) return;  // the user's typing stays
        c->text = std::string(text);
        c->typed = false;
    }
}

// Keeps the number for valueOf and its decimal form as the shown text. Unlike setText, it replaces
// typed text even in the focused entry.
void FakeWindows::setValue(WindowId window, ControlNumber number, std::int64_t value) {
    std::lock_guard lock(mutex_);
    Control* c = control(openWindow(window), number);
    if (c == nullptr || number == 0) return;
    c->value = value;
    c->text = std::to_string(value);
    c->typed = false;
}

std::string FakeWindows::text(WindowId window, ControlNumber number) {
    std::lock_guard lock(mutex_);
    const Control* c = control(openWindow(window), number);
    return c != nullptr && number != 0 ? c->text : std::string();
}

// A property set on number 0 belongs to the window; this is how the minimum sizes that resize
// reads get there.
void FakeWindows::setProperty(WindowId window, ControlNumber number, int prop, std::int64_t value) {
    std::lock_guard lock(mutex_);
    Win* w = openWindow(window);
    Control* c = control(w, number);
    if (c == nullptr) return;
    switch (prop) {
    case property::Width: c->place.width = static_cast<int>(value); return;
    case property::Height: c->place.height = static_cast<int>(value); return;
    case property::Selected:
        if (number > 0 && c->kind == ControlKind::List) {
            // A list without rows counts as having 0, so any selection is cleared. With 3 rows, 3
            // is kept and 4 becomes 0.
            const int count = c->rows ? c->rows->count() : 0;
            c->properties[prop] = value >= 1 && value <= count ? value : 0;
        } else if (number > 0 && c->kind == ControlKind::Sheet) {
            // A number that isn't one of this sheet's own tabs is ignored, so the sheet keeps its
            // current tab instead of losing its selection as a list does.
            const Control* tab = control(w, static_cast<ControlNumber>(value));
            if (tab != nullptr && value > 0 && tab->kind == ControlKind::Tab &&
                tab->sheet == number) {
                c->properties[prop] = value;
            }
        }
        return;
    default: c->properties[prop] = value; return;
    }
}

// Answers 0 alike for a closed window, a missing control and a property never set, so a caller
// can't tell these apart.
std::int64_t FakeWindows::property(WindowId window, ControlNumber number, int prop) {
    std::lock_guard lock(mutex_);
    const Control* c = control(openWindow(window), number);
    if (c == nullptr) return 0;
    switch (prop) {
    case property::Width: return c->place.width;
    case property::Height: return c->place.height;
    case property::Items:
        if (number > 0 && c->kind == ControlKind::List) return c->pageSize;
        return 0;
    default: {
        const auto it = c->properties.find(prop);
        return it == c->properties.end() ? 0 : it->second;
    }
    }
}

// An invalid number leaves the earlier focus in place. The focus matters beyond being recorded:
// setText uses it to decide whether typed text survives.
void FakeWindows::focus(WindowId window, ControlNumber number) {
    std::lock_guard lock(mutex_);
    Win* w = openWindow(window);
    if (w != nullptr && number > 0 && control(w, number) != nullptr) w->focused = number;
}

void FakeWindows::typeFirst(WindowId window, ControlNumber entry, std::string_view text) {
    std::lock_guard lock(mutex_);
    Win* w = openWindow(window);
    if (Control* c = control(w, entry); c != nullptr && entry > 0) {
        // The first typing replaces what the procedure showed and later typing adds to it: over
        // "abc", typing "x" gives "x", then "y" gives "xy". No event is queued, unlike in type.
        if (!c->typed) c->text.clear();
        c->text += text;
        c->typed = true;
    }
}

void FakeWindows::setListRows(WindowId window, ControlNumber list,
                              std::shared_ptr<const ListRows> rows) {
    std::lock_guard lock(mutex_);
    Control* c = control(openWindow(window), list);
    if (c == nullptr || list == 0 || c->kind != ControlKind::List) return;
    // As on the desktop, the selection stays on its row, or on the last row of fewer.
    const int count = rows ? rows->count() : 0;
    // With row 7 selected, a new set of 3 rows moves the selection to 3, and an empty or null set
    // to 0. A list with nothing selected stays that way.
    if (auto it = c->properties.find(property::Selected);
        it != c->properties.end() && it->second > 0) {
        it->second = std::min<std::int64_t>(it->second, count);
    }
    c->rows = std::move(rows);
}

int FakeWindows::controlType(WindowId window, ControlNumber number) {
    std::lock_guard lock(mutex_);
    const Control* c = control(openWindow(window), number);
    return c != nullptr && number > 0 ? controlTypeCode(c->kind) : 0;
}

ControlNumber FakeWindows::lastControl(WindowId window) {
    std::lock_guard lock(mutex_);
    const Win* w = openWindow(window);
    // Controls are numbered from 1 without gaps, so the number defined is also the last number.
    return w == nullptr ? 0 : static_cast<ControlNumber>(w->def.controls.size());
}

Rect FakeWindows::position(WindowId window, ControlNumber number) {
    std::lock_guard lock(mutex_);
    const Control* c = control(openWindow(window), number);
    return c == nullptr ? Rect{} : c->place;
}

// Records the move even when its window has closed since it was collected; only the change of
// place is skipped then.
void FakeWindows::carryOut(const Move& move) {
    if (Control* c = control(openWindow(move.window), move.control)) c->place = move.place;
    moves_.push_back(move);
}

void FakeWindows::carryOutCollected() {
    // Decided by the count, not by the collected moves: a batch made up of tabs alone has nothing
    // to carry out but still raises the batch number.
    const bool any = collectedCount_ > 0;
    collectedCount_ = 0;
    if (!any) return;
    ++batches_;
    for (Move& move : collected_) {
        move.batch = batches_;
        carryOut(move);
    }
    collected_.clear();
}

void FakeWindows::setPosition(WindowId window, ControlNumber number, Rect place) {
    std::lock_guard lock(mutex_);
    const Control* c = control(openWindow(window), number);
    if (c == nullptr || number == 0) return;
    // A tab has no place of its own: its move counts towards a batch and does nothing.
    const bool tab = c->kind == ControlKind::Tab;
    const Move move{window, number, place, 0};
    // With no batch open the move takes effect at once and keeps batch 0.
    if (deferred_ <= 0) {
        if (!tab) carryOut(move);
        return;
    }
    collected_.push_back(move);
    ++collectedCount_;
    // Only the move is taken back; the count raised above stays. With a deferred count of 3,
    // moving a control, a tab and another control completes the batch, which then carries out two
    // moves.
    if (tab) collected_.pop_back();
    // deferred_ isn't counted down as moves arrive, so deferredMoves reports the number originally
    // set until the batch completes and this resets it to 0.
    if (collectedCount_ >= deferred_) {
        deferred_ = 0;
        carryOutCollected();
    }
}

int FakeWindows::deferredMoves() {
    std::lock_guard lock(mutex_);
    return deferred_;
}

// Zero or less ends the batch early and carries out what has been collected. A positive count
// keeps the moves already collected, and they count towards the new number at the next
// setPosition.
void FakeWindows::setDeferredMoves(int count) {
    std::lock_guard lock(mutex_);
    deferred_ = count;
    if (count <= 0) carryOutCollected();
}

void FakeWindows::beep() {
    std::lock_guard lock(mutex_);
    ++beeps_;
}

void FakeWindows::setWaitPointer(bool wait) {
    std::lock_guard lock(mutex_);
    waitPointer_ = wait;
}

// The title is recorded even when the dialog is cancelled, and `directory` is then left untouched.
// The answer isn't used up, so it serves later dialogs too.
bool FakeWindows::chooseDirectory(WindowId, std::string_view title, std::string& directory) {
    std::lock_guard lock(mutex_);
    directoryTitles_.emplace_back(title);
    if (!directoryAnswer_) return false;
    directory = *directoryAnswer_;
    // The result always ends in a slash: "data" becomes "data/", and "data/" stays as it is.
    if (directory.empty() || directory.back() != '/') directory += '/';
    return true;
}

void FakeWindows::setClipboard(std::string_view text) {
    std::lock_guard lock(mutex_);
    clipboard_ = std::string(text);
}

void FakeWindows::openAddress(WindowId, std::string_view address) {
    std::lock_guard lock(mutex_);
    addresses_.emplace_back(address);
}

int FakeWindows::popupMenu(WindowId, const std::vector<std::string>& items) {
    std::lock_guard lock(mutex_);
    popups_.push_back(items);
    if (popupAnswers_.empty()) return 0;
    const int answer = popupAnswers_.front();
    popupAnswers_.pop_front();
    // An answer outside the menu counts as closing it without a choice, yet is used up all the
    // same: with 3 items, 4 gives 0 and the next popup takes the next answer.
    return answer >= 1 && answer <= static_cast<int>(items.size()) ? answer : 0;
}

// A key never set reads the same as one set to an empty text.
std::string FakeWindows::setting(std::string_view key) {
    std::lock_guard lock(mutex_);
    const auto it = settings_.find(key);
    return it == settings_.end() ? std::string() : it->second;
}

void FakeWindows::setSetting(std::string_view key, std::string_view value) {
    std::lock_guard lock(mutex_);
    settings_[std::string(key)] = std::string(value);
}

// The mutex is held only to record the stack size. It must be free while the procedure runs, since
// the procedure calls this service from the new thread.
void FakeWindows::startThread(std::function<void()> procedure, std::size_t stackSize) {
    {
        std::lock_guard lock(mutex_);
        threadStacks_.push_back(stackSize);
    }
    std::exception_ptr failure;
    {
        // The new thread takes the turn, which the caller may hold while it waits here.
        TurnReleaser waiting;
        std::thread thread([&] {
            TurnHolder turn;
            try {
                procedure();
            } catch (...) {
                failure = std::current_exception();
            }
        });
        thread.join();
    }
    // What the procedure threw (a halt, a failed assertion's exception) reaches the test.
    if (failure) std::rethrow_exception(failure);
}

// Passes over closed windows, unlike byTitle: once a window has closed, new input for its title
// waits for the next one to open instead of being lost.
void FakeWindows::enqueue(std::string_view title, Queued item) {
    std::lock_guard lock(mutex_);
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
        if (it->second->open && it->second->def.title == title) {
            it->second->queued.push_back(std::move(item));
            return;
        }
    }
    waiting_.emplace_back(std::string(title), std::move(item));
}

void FakeWindows::push(std::string_view title, Event event) {
    enqueue(title, Queued{std::move(event), {}, true});
}

// Has no waiting list to fall back on, as an id exists only once its window has opened; an event
// for a closed window is dropped.
void FakeWindows::push(WindowId window, Event event) {
    std::lock_guard lock(mutex_);
    if (Win* w = openWindow(window)) w->queued.push_back(Queued{std::move(event), {}, true});
}

// Not marked as from the user, since a step is run rather than handed over and has no use for
// entry texts.
void FakeWindows::pushStep(std::string_view title, std::function<void()> step) {
    enqueue(title, Queued{Event{}, std::move(step), false});
}

void FakeWindows::pushResize(std::string_view title, int width, int height) {
    // The title is copied into the step because the step may run long after the caller's string is
    // gone. Queued ahead of the event, it ensures the procedure reads the new size when it handles
    // the resize.
    pushStep(title, [this, name = std::string(title), width, height] {
        setWindowSize(name, width, height);
    });
    Event resized;
    resized.code = event::Resized;
    push(title, std::move(resized));
}

// Each side is limited on its own, and a minimum never set counts as 0: with a minimum width of
// 300, a drag to 200 by 150 gives 300 by 150. The window's x and y stay. Expects the lock to be
// held.
void FakeWindows::resize(Win& w, int width, int height) {
    const auto& props = w.controls[0].properties;
    const auto least = [&](int prop) {
        const auto it = props.find(prop);
        return it == props.end() ? 0 : static_cast<int>(it->second);
    };
    w.controls[0].place.width = std::max(width, least(property::MinWidth));
    w.controls[0].place.height = std::max(height, least(property::MinHeight));
}

void FakeWindows::setWindowSize(WindowId window, int width, int height) {
    std::lock_guard lock(mutex_);
    if (Win* w = openWindow(window)) resize(*w, width, height);
}

void FakeWindows::setWindowSize(std::string_view title, int width, int height) {
    std::lock_guard lock(mutex_);
    if (Win* w = byTitle(title); w != nullptr && w->open) resize(*w, width, height);
}

void FakeWindows::moveWindow(std::string_view title, int x, int y) {
    std::lock_guard lock(mutex_);
    if (Win* w = byTitle(title); w != nullptr && w->open) {
        w->controls[0].place.x = x;
        w->controls[0].place.y = y;
    }
}

void FakeWindows::type(std::string_view title, ControlNumber entry, std::string_view text) {
    std::lock_guard lock(mutex_);
    Win* w = byTitle(title);
    Control* c = control(w, entry);
    // A control found means `w` isn't null, so its `open` can be read here. The check is needed
    // because byTitle also returns closed windows.
    if (c == nullptr || entry <= 0 || !w->open) return;
    c->text = std::string(text);
    c->typed = true;
    // A live entry reports the change, as the desktop's does for every character typed.
    if (w->def.controls[static_cast<std::size_t>(entry) - 1].live) {
        Event changed;
        changed.code = event::Changed;
        changed.control = entry;
        w->queued.push_back(Queued{std::move(changed), {}, true});
    }
}

void FakeWindows::selectRow(std::string_view title, ControlNumber list, int row) {
    // Only the id leaves the locked block, because setProperty takes the same mutex and would
    // deadlock if called inside it. Ids start at 1, so an id still 0 matches no window and the
    // call does nothing.
    WindowId id = 0;
    {
        std::lock_guard lock(mutex_);
        if (Win* w = byTitle(title); w != nullptr && w->open) id = w->id;
    }
    setProperty(id, list, property::Selected, row);
}

void FakeWindows::setPageSize(std::string_view title, ControlNumber list, int rows) {
    std::lock_guard lock(mutex_);
    if (Control* c = control(byTitle(title), list); c != nullptr && list > 0) c->pageSize = rows;
}

void FakeWindows::answerDirectory(std::optional<std::string> directory) {
    std::lock_guard lock(mutex_);
    directoryAnswer_ = std::move(directory);
}

// Answers queue up, one for each popup, whereas answerDirectory replaces the single answer it
// holds.
void FakeWindows::answerPopup(int place) {
    std::lock_guard lock(mutex_);
    popupAnswers_.push_back(place);
}

WindowId FakeWindows::windowId(std::string_view title) const {
    std::lock_guard lock(mutex_);
    const Win* w = byTitle(title);
    return w == nullptr ? 0 : w->id;
}

// Looks at all windows, not just the newest: with two of the same title, closing the later one
// still leaves this true.
bool FakeWindows::isOpen(std::string_view title) const {
    std::lock_guard lock(mutex_);
    for (const auto& [id, w] : windows_) {
        if (w->open && w->def.title == title) return true;
    }
    return false;
}

// The map is ordered by id and ids are given out in rising order, which makes this the order of
// opening.
std::vector<WindowDef> FakeWindows::opened() const {
    std::lock_guard lock(mutex_);
    std::vector<WindowDef> defs;
    for (const auto& [id, w] : windows_) defs.push_back(w->def);
    return defs;
}

// Unlike text, this also reads closed windows, and number 0 gives whatever text setText stored for
// the window itself.
std::string FakeWindows::textOf(std::string_view title, ControlNumber number) const {
    std::lock_guard lock(mutex_);
    const Control* c = control(byTitle(title), number);
    return c == nullptr ? std::string() : c->text;
}

// Empty both for a missing control and for one that setValue never reached. Later typing or
// setText changes the shown text but not this value.
std::optional<std::int64_t> FakeWindows::valueOf(std::string_view title,
                                                 ControlNumber number) const {
    std::lock_guard lock(mutex_);
    const Control* c = control(byTitle(title), number);
    return c == nullptr ? std::nullopt : c->value;
}

// Follows the same rules as property, but looks up by title so the answers remain available after
// the window closes.
std::int64_t FakeWindows::propertyOf(std::string_view title, ControlNumber number, int prop) const {
    std::lock_guard lock(mutex_);
    const Control* c = control(byTitle(title), number);
    if (c == nullptr) return 0;
    if (prop == property::Width) return c->place.width;
    if (prop == property::Height) return c->place.height;
    if (prop == property::Items)
        return number > 0 && c->kind == ControlKind::List ? c->pageSize : 0;
    const auto it = c->properties.find(prop);
    return it == c->properties.end() ? 0 : it->second;
}

Rect FakeWindows::placeOf(std::string_view title, ControlNumber number) const {
    std::lock_guard lock(mutex_);
    const Control* c = control(byTitle(title), number);
    return c == nullptr ? Rect{} : c->place;
}

ControlNumber FakeWindows::focusOf(std::string_view title) const {
    std::lock_guard lock(mutex_);
    const Win* w = byTitle(title);
    return w == nullptr ? 0 : w->focused;
}

std::shared_ptr<const ListRows> FakeWindows::rowsOf(std::string_view title,
                                                    ControlNumber list) const {
    std::lock_guard lock(mutex_);
    const Control* c = control(byTitle(title), list);
    return c == nullptr ? nullptr : c->rows;
}

// Returns a copy made under the lock, as the other recorded lists do, so a test can go through it
// while further moves are recorded.
std::vector<FakeWindows::Move> FakeWindows::moves() const {
    std::lock_guard lock(mutex_);
    return moves_;
}

int FakeWindows::batches() const {
    std::lock_guard lock(mutex_);
    return batches_;
}

int FakeWindows::beeps() const {
    std::lock_guard lock(mutex_);
    return beeps_;
}

bool FakeWindows::waitPointer() const {
    std::lock_guard lock(mutex_);
    return waitPointer_;
}

std::string FakeWindows::clipboard() const {
    std::lock_guard lock(mutex_);
    return clipboard_;
}

std::vector<std::string> FakeWindows::addresses() const {
    std::lock_guard lock(mutex_);
    return addresses_;
}

std::vector<std::string> FakeWindows::directoryTitles() const {
    std::lock_guard lock(mutex_);
    return directoryTitles_;
}

std::vector<std::size_t> FakeWindows::threadStacks() const {
    std::lock_guard lock(mutex_);
    return threadStacks_;
}

std::vector<std::vector<std::string>> FakeWindows::popups() const {
    std::lock_guard lock(mutex_);
    return popups_;
}

}  // namespace velloran::test
