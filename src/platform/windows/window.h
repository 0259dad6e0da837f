// A window as its procedure holds it: the definition, the variables bound to its controls, and
// its identity with the window service while it is open.
#pragma once

#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/text/text.h"
#include "platform/windows/events.h"
#include "platform/windows/window_def.h"
#include "platform/windows/window_service.h"

namespace velloran {

class Window {
public:
    explicit Window(WindowDef def) : def_(std::move(def)) {}
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    ~Window();

    const WindowDef& def() const { return def_; }
    WindowId id() const { return id_; }
    bool isOpen() const { return id_ != 0; }

    // Binds a variable to a control: displaying the control shows the variable, and what the
    // user types into an entry is copied into its variable before the event is handled.
    void bind(ControlNumber control, TextField& variable);
    void bind(ControlNumber control, std::uint8_t& variable);
    void bind(ControlNumber control, std::int32_t& variable);

    void open();
    void close();
    // Waits for the next event, giving the turn back meanwhile.
    Event nextEvent();
    void post(int code, ControlNumber control = 0);

    // Shows a control's variable in it; displayAll shows every bound control.
    void display(ControlNumber control);
    void displayAll();
    void setProperty(ControlNumber control, int property, std::int64_t value);
    std::int64_t property(ControlNumber control, int property) const;
    void focus(ControlNumber control);

private:
    struct Binding {
        ControlNumber control;
        std::variant<TextField*, std::uint8_t*, std::int32_t*> variable;
    };
    void bindVariable(ControlNumber control, decltype(Binding::variable) variable);

    WindowDef def_;
    WindowId id_ = 0;
    std::vector<Binding> bindings_;
};

// The code of the last key or mouse button the user pressed (per thread).
int lastKeyCode();
void setLastKeyCode(int code);
// The character of the last key pressed (per thread), or 0.
char32_t lastKeyChar();
void setLastKeyChar(char32_t c);

}  // namespace velloran
