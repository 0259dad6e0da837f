#include "catalogue/warnings.h"

#include "platform/error.h"
#include "platform/text/text.h"

namespace velloran {

namespace {

// What follows the closed box: Ends halts on any answer, EndsOnNo halts on No, Answer hands back
// the button pressed, and None gives 0.
enum class Result { Ends, EndsOnNo, Answer, None };

// One warning of the catalogue. Its text is a pattern: %E stands for the error's description
// and %T for the text the caller inserts (a file's name).
struct Entry {
    std::int32_t number;
    std::string_view title;
    bool question;
    WarningChoices choices;
    std::int32_t defaultAnswer;
    Result result;
    // Passed to halt, so it is filled just for the entries that can end the program.
    std::string_view haltText;
    std::string_view text;
};

constexpr auto YesNo = WarningChoices::YesOrNo;
constexpr auto Ok = WarningChoices::Acknowledge;
constexpr bool Exclamation = false;
constexpr bool Question = true;
constexpr auto OkAnswer = answer::Ok;

constexpr Entry Catalogue[] = {
    {1, "Invalid File", Exclamation, Ok, OkAnswer, Result::Ends, "Invalid File!",
     "Error: (%E) accessing %T.  Press OK to end this application."},
    {2, "Invalid Key", Question, YesNo, answer::Yes, Result::EndsOnNo, "Invalid Key!",
     "%T key file is invalid.  Do you want to rebuild the key?"},
    {3, "Key Rebuild Error", Exclamation, Ok, OkAnswer, Result::Ends, "Error Rebuilding Key!",
     "Error: (%E) repairing key for %T.  Press OK to end this application."},
    {4, "File Creation Error", Exclamation, Ok, OkAnswer, Result::Ends, "File Creation Error!",
     "Error: (%E) creating %T.  Press OK to end this application."},
    {5, "File Creation Error", Exclamation, Ok, OkAnswer, Result::Ends, "File Creation Error!",
     "Error: (%E) opening created file:%T.  Press OK to end this application."},
    {30, "File Access Error", Exclamation, Ok, OkAnswer, Result::Answer, "",
     "File (%T) could not be opened.  Error: %E."},
    {35, "Record Retrieval Error", Exclamation, Ok, OkAnswer, Result::None, "",
     "Error: (%E) attempting to access a record from the %T file.  Returning to previous window."},
    {36, "View Open Error", Exclamation, Ok, OkAnswer, Result::None, "",
     "Error: (%E) attempting to open the current VIEW. Filter and Range Limits ignored."},
};

// The pointer leads into the constant table and stays valid; an unknown number gives null, which
// callers must check.
const Entry* find(std::int32_t number) {
    for (const auto& entry : Catalogue) {
        if (entry.number == number) return &entry;
    }
    return nullptr;
}

// The entry's text with the error's description and the caller's text put in.
std::string joinText(const Entry& entry, std::string_view E, std::string_view T1) {
    std::string text;
    const std::string_view pattern = entry.text;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // The bound keeps a % at the pattern's end from reading past it; a % before any other
        // letter is copied as it stands. Inserted text is not scanned again, so a file named "a%E"
        // appears unchanged.
        if (pattern[i] == '%' && i + 1 < pattern.size() &&
            (pattern[i + 1] == 'E' || pattern[i + 1] == 'T')) {
            text.append(pattern[i + 1] == 'E' ? E : T1);
            // Steps over the mark's letter, which would otherwise be copied after the inserted
            // text.
            ++i;
        } else {
            text.push_back(pattern[i]);
        }
    }
    return text;
}

}  // namespace

// Puts the code in brackets after the trimmed text: error 5 with the text "Denied  " gives "Denied
// (5)". For DriverError both parts come from the driver.
std::string errorDescription() {
    const ErrorCode code = lastError();
    std::string description;
    if (code == error::DriverError) {
        description = std::string(trimTrailing(driverErrorText())) + " (" +
                      std::string(trimTrailing(driverErrorCode())) + ")";
    } else {
        description =
            std::string(trimTrailing(errorText(code))) + " (" + std::to_string(code) + ")";
    }
    // Passing through a 150-wide field does the cutting. The code stands last, so a very long text
    // loses it first.
    TextField field(150);
    field = description;
    return std::string(field.value());
}

// Fills the words without showing them; an unknown number gives an empty title and text. Trailing
// blanks of T1 are dropped before it goes into the sentence.
WarningText warningText(std::int32_t number, std::string_view T1, std::string_view T2) {
    (void)T2;  // no entry of the catalogue inserts a second text
    const Entry* entry = find(number);
    if (entry == nullptr) return {};
    return {std::string(entry->title), joinText(*entry, errorDescription(), trimTrailing(T1))};
}

std::int32_t ShowWarning(std::int32_t number, std::string_view T1, std::string_view T2) {
    const Entry* entry = find(number);
    if (entry == nullptr) return 0;
    auto words = warningText(number, T1, T2);
    const Warning warning{number,          std::move(words.title), std::move(words.text),
                          entry->question, entry->choices,         entry->defaultAnswer};
    const std::int32_t given = warningDesk().show(warning);
    switch (entry->result) {
    case Result::Ends: warningDesk().halt(ErrorExitCode, entry->haltText); return 0;
    case Result::EndsOnNo:
        if (given == answer::No) warningDesk().halt(ErrorExitCode, entry->haltText);
        return answer::Yes;
    case Result::Answer: return given;
    case Result::None: return 0;
    }
    return 0;
}

}  // namespace velloran
