#include "shell/warning_boxes.h"

#include <cstdlib>

#include "platform/windows/message_box.h"

namespace velloran {

std::int32_t WarningBoxes::show(const Warning& warning) {
    const bool asks = warning.choices == WarningChoices::YesOrNo;
    // The answers are numbered as the buttons are, so the button pressed is the answer.
    static_assert(answer::Ok == button::Ok && answer::Yes == button::Yes &&
                  answer::No == button::No);
    const MessageRequest request{
        warning.text, warning.title, warning.question ? icon::Question : icon::Exclamation,
        asks ? button::Yes + button::No : button::Ok, warning.defaultAnswer};
    return messages().message(request);
}

void WarningBoxes::halt(int exitCode, std::string_view text) {
    messages().halt(exitCode, text);
    std::_Exit(exitCode);  // the service's halt never returns
}

void showWarningsAsBoxes() {
    static WarningBoxes boxes;
    setWarningDesk(&boxes);
}

}  // namespace velloran
