// Where the catalogue's warnings are shown: the desktop program shows them as message boxes, the
// command line writes them on stderr. Each program sets its desk once at start-up.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velloran {

// What may be done about a warning: acknowledge it, or answer its question Yes or No.
enum class WarningChoices { Acknowledge, YesOrNo };

// The answers, numbered as the message boxes number their buttons.
namespace answer {
inline constexpr std::int32_t Ok = 1;
inline constexpr std::int32_t Yes = 2;
inline constexpr std::int32_t No = 4;
}  // namespace answer

// One warning as the catalogue decided it: its number, its words, and what may be done.
struct Warning {
    std::int32_t number = 0;
    std::string title;
    std::string text;
    bool question = false;  // it asks rather than warns
    WarningChoices choices = WarningChoices::Acknowledge;
    std::int32_t defaultAnswer = answer::Ok;
};

class WarningDesk {
public:
    virtual ~WarningDesk() = default;
    // Shows a warning and waits for the answer.
    virtual std::int32_t show(const Warning& warning) = 0;
    // Ends the program with an exit code and a short halt text; never returns.
    [[noreturn]] virtual void halt(int exitCode, std::string_view text) = 0;
};

// The desk the catalogue uses; until a program sets one, every warning is answered with its
// default and a halt writes its text on stderr.
WarningDesk& warningDesk();
void setWarningDesk(WarningDesk* desk);

}  // namespace velloran
