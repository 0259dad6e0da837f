/*
 * Carries a window's calls to the window service under the id that open() stores, and moves values
 * between controls and the variables bound to them. nextEvent() copies entry texts into bound text
 * fields before it returns the event, while display() goes the other way and does nothing before
 * open(). The last key and its character are kept per thread, not per window.
 */
#include "platform/windows/window.h"

#include <string>

#include "platform/windows/turn.h"

namespace velloran {

namespace {
thread_local int lastKey = 0;
thread_local char32_t lastChar = 0;
}  // namespace

int lastKeyCode() { return lastKey; }
void setLastKeyCode(int code) { lastKey = code; }
char32_t lastKeyChar() { return lastChar; }
void setLastKeyChar(char32_t c) { lastChar = c; }

Window::~Window() {
    if (isOpen()) close();
}

// A control has at most one binding: binding it again replaces the variable and keeps its place in
// the list. The address alone is stored, so the variable must live as long as events or displays
// can reach it.
void Window::bindVariable(ControlNumber control, decltype(Binding::variable) variable) {
    for (auto& b : bindings_) {
        if (b.control == control) {
            b.variable = variable;
            return;
        }
    }
    bindings_.push_back({control, variable});
}

void Window::bind(ControlNumber control, TextField& variable) { bindVariable(control, &variable); }
void Window::bind(ControlNumber control, std::uint8_t& variable) {
    bindVariable(control, &variable);
}
void Window::bind(ControlNumber control, std::int32_t& variable) {
    bindVariable(control, &variable);
}

void Window::open() {
    if (!isOpen()) id_ = windows().open(def_);
}

void Window::close() {
    if (!isOpen()) return;
    windows().close(id_);
    // With the id back at 0, a second close() and the destructor do nothing.
    id_ = 0;
}

Event Window::nextEvent() {
    Event e;
    {
        // This inner scope ends before the texts are copied below, so a caller that held the turn
        // has it again when its variables change.
        TurnReleaser waiting;
        e = windows().nextEvent(id_);
    }
    // An event with key code 0 leaves the last key and character as they were.
    if (e.keyCode != 0) {
        setLastKeyCode(e.keyCode);
        setLastKeyChar(e.keyChar);
    }
    for (const auto& [control, text] : e.entryTexts) {
        for (auto& b : bindings_) {
            if (b.control != control) continue;
            // Number bindings are passed over: an entry's text reaches TextField variables, and
            // stays readable in the returned event.
            if (auto* field = std::get_if<TextField*>(&b.variable)) **field = text;
        }
    }
    return e;
}

void Window::post(int code, ControlNumber control) {
    Event e;
    e.code = code;
    e.control = control;
    windows().post(id_, std::move(e));
}

void Window::display(ControlNumber control) {
    if (!isOpen()) return;
    for (const auto& b : bindings_) {
        if (b.control != control) continue;
        if (const auto* field = std::get_if<TextField*>(&b.variable)) {
            windows().setText(id_, control, (*field)->value());
        } else if (const auto* byte = std::get_if<std::uint8_t*>(&b.variable)) {
            windows().setValue(id_, control, **byte);
        } else {
            windows().setValue(id_, control, *std::get<std::int32_t*>(b.variable));
        }
    }
}

void Window::displayAll() {
    for (const auto& b : bindings_) display(b.control);
}

void Window::setProperty(ControlNumber control, int prop, std::int64_t value) {
    if (isOpen()) windows().setProperty(id_, control, prop, value);
}

std::int64_t Window::property(ControlNumber control, int prop) const {
    return isOpen() ? windows().property(id_, control, prop) : 0;
}

void Window::focus(ControlNumber control) {
    if (isOpen()) windows().focus(id_, control);
}

}  // namespace velloran
