#include "catalogue/warnings.h"

#include "platform/error.h"
#include "platform/message_box.h"
#include "platform/text.h"

namespace velloran {

namespace {

enum class Result { Ends, EndsOnNo, Answer, None };

struct Entry {
    std::int32_t number;
    std::string_view title;
    std::string_view icon;
    int buttons;
    int defaultButton;
    Result result;
    std::string_view haltText;
};

constexpr int YesNo = button::Yes + button::No;

constexpr Entry Catalogue[] = {
    {1, "Invalid File", icon::Exclamation, button::Ok, button::Ok, Result::Ends, "Invalid File!"},
    {2, "Invalid Key", icon::Question, YesNo, button::Yes, Result::EndsOnNo, "Invalid Key!"},
    {3, "Key Rebuild Error", icon::Exclamation, button::Ok, button::Ok, Result::Ends,
     "Error Rebuilding Key!"},
    {4, "File Creation Error", icon::Exclamation, button::Ok, button::Ok, Result::Ends,
     "File Creation Error!"},
    {5, "File Creation Error", icon::Exclamation, button::Ok, button::Ok, Result::Ends,
     "File Creation Error!"},
    {30, "File Access Error", icon::Exclamation, button::Ok, button::Ok, Result::Answer, ""},
    {35, "Record Retrieval Error", icon::Exclamation, button::Ok, button::Ok, Result::None, ""},
    {36, "View Open Error", icon::Exclamation, button::Ok, button::Ok, Result::None, ""},
};

const Entry* find(std::int32_t number) {
    for (const auto& entry : Catalogue) {
        if (entry.number == number) return &entry;
    }
    return nullptr;
}

std::string joinText(std::int32_t number, std::string_view E, std::string_view T1) {
    std::string text;
    auto join = [&text](std::string_view piece) { text.append(piece); };
    switch (number) {
    case 1: join("Error: ("), join(E), join(") accessing "), join(T1),
            join(".  Press OK to end this application."); break;
    case 2: join(T1), join(" key file is invalid.  Do you want to rebuild the key?"); break;
    case 3: join("Error: ("), join(E), join(") repairing key for "), join(T1),
            join(".  Press OK to end this application."); break;
    case 4: join("Error: ("), join(E), join(") creating "), join(T1),
            join(".  Press OK to end this application."); break;
    case 5: join("Error: ("), join(E), join(") opening created file:"), join(T1),
            join(".  Press OK to end this application."); break;
    case 30: join("File ("), join(T1), join(") could not be opened.  Error: "), join(E), join(".");
             break;
    case 35: join("Error: ("), join(E), join(") attempting to access a record from the "), join(T1),
             join(" file.  Returning to previous window."); break;
    case 36: join("Error: ("), join(E),
             join(") attempting to open the current VIEW. Filter and Range Limits ignored."); break;
    default: break;
    }
    return text;
}

}  // namespace

std::string errorDescription() {
    const ErrorCode code = lastError();
    std::string description;
    if (code == error::DriverError) {
        description = std::string(trimTrailing(driverErrorText())) + " (" +
                      std::string(trimTrailing(driverErrorCode())) + ")";
    } else {
        description = std::string(trimTrailing(errorText(code))) + " (" + std::to_string(code) + ")";
    }
    TextField field(150);
    field = description;
    return std::string(field.value());
}

WarningText warningText(std::int32_t number, std::string_view T1, std::string_view T2) {
    (void)T2;  // no entry of the catalogue inserts a second text
    const Entry* entry = find(number);
    if (entry == nullptr) return {};
    return {std::string(entry->title),
            joinText(number, errorDescription(), trimTrailing(T1))};
}

std::int32_t ShowWarning(std::int32_t number, std::string_view T1, std::string_view T2) {
    const Entry* entry = find(number);
    if (entry == nullptr) return 0;
    auto words = warningText(number, T1, T2);
    MessageRequest request{std::move(words.text), std::move(words.title), entry->icon,
                           entry->buttons, entry->defaultButton};
    const int answer = messages().message(request);
    switch (entry->result) {
    case Result::Ends: messages().halt(ErrorExitCode, entry->haltText); return 0;
    case Result::EndsOnNo:
        if (answer == button::No) messages().halt(ErrorExitCode, entry->haltText);
        return button::Yes;
    case Result::Answer: return answer;
    case Result::None: return 0;
    }
    return 0;
}

}  // namespace velloran
