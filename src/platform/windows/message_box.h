// Message boxes and the halt: how the core asks the user a question and ends the program.
// The desktop program shows real dialogs; the command-line companion writes to stderr.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velloran {

// Buttons, summed into a set; a message box answers with the code of the button pressed.
namespace button {
inline constexpr int Ok = 1;
inline constexpr int Yes = 2;
inline constexpr int No = 4;
}  // namespace button

// Icons, as four-byte texts: 0xFF, 0x01 and the icon's number.
namespace icon {
inline constexpr std::string_view Information = "\xFF\x01\x02\x7F";
inline constexpr std::string_view Question = "\xFF\x01\x03\x7F";
inline constexpr std::string_view Exclamation = "\xFF\x01\x04\x7F";
}  // namespace icon

struct MessageRequest {
    std::string text;
    std::string title;
    std::string_view icon;
    int buttons = button::Ok;
    int defaultButton = button::Ok;
};

class MessageService {
public:
    virtual ~MessageService() = default;
    // Shows a modal message box and waits for the answer: the code of the button pressed.
    virtual int message(const MessageRequest& request) = 0;
    // Ends the program with an exit code and a short halt text; never returns.
    [[noreturn]] virtual void halt(int exitCode, std::string_view text) = 0;
};

// The service the core uses; set once at start-up by the program.
MessageService& messages();
void setMessageService(MessageService* service);

}  // namespace velloran
