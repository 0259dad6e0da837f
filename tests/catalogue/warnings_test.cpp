#include "catalogue/warnings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/error.h"
#include "support/messages.h"

namespace velloran {
namespace {

using test::HaltRequested;
using test::RecordingMessages;

TEST(Warnings, TextsJoinTheirPiecesWithTheCurrentError) {
    // `code` becomes the current error and `t1` is the piece of text handed over by the caller;
    // `title` and `text` have to match to the letter, double blanks included.
    struct Case {
        const char* name;
        std::int32_t number;
        const char* t1;
        ErrorCode code;
        const char* title;
        const char* text;
    };
    const Case cases[] = {
        {"30 with error 2", 30, "PROMPTS.sqlite", 2, "File Access Error",
         "File (PROMPTS.sqlite) could not be opened.  Error: File Not Found (2)."},
        {"1", 1, "TEMPLATE.sqlite", 47, "Invalid File",
         "Error: (Invalid Data File (47)) accessing TEMPLATE.sqlite.  Press OK to end this "
         "application."},
        {"2", 2, "PROMPTS.sqlite", 46, "Invalid Key",
         "PROMPTS.sqlite key file is invalid.  Do you want to rebuild the key?"},
        {"3", 3, "PROMPTS.sqlite", 40, "Key Rebuild Error",
         "Error: (Creates Duplicate Key (40)) repairing key for PROMPTS.sqlite.  Press OK to end "
         "this application."},
        {"4", 4, "PROMPTS.sqlite", 5, "File Creation Error",
         "Error: (Access Denied (5)) creating PROMPTS.sqlite.  Press OK to end this application."},
        {"5 joins file: and T1 without a blank", 5, "PROMPTS.sqlite", 5, "File Creation Error",
         "Error: (Access Denied (5)) opening created file:PROMPTS.sqlite.  Press OK to end this "
         "application."},
        {"35", 35, "Prompts", 33, "Record Retrieval Error",
         "Error: (No More Records (33)) attempting to access a record from the Prompts file.  "
         "Returning to previous window."},
        {"36", 36, "", 48, "View Open Error",
         "Error: (Invalid Filter Expression (48)) attempting to open the current VIEW. Filter and "
         "Range Limits ignored."},
        {"trailing blanks of T1 dropped, leading kept", 30, "  PROMPTS   ", 2, "File Access Error",
         "File (  PROMPTS) could not be opened.  Error: File Not Found (2)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before warningText, which takes the description and number from the current
        // error. Code 2, for example, becomes "File Not Found (2)".
        setError(c.code);
        const auto words = warningText(c.number, c.t1, "");
        EXPECT_EQ(words.title, c.title);
        EXPECT_EQ(words.text, c.text);
    }
}

// A driver error brings its own message and code in place of a known number. Trailing blanks of
// both are dropped before they are joined, so "11 " becomes "(11)".
TEST(Warnings, DriverErrorsDescribeThemselves) {
    setDriverError("database disk image is malformed   ", "11 ");
    EXPECT_EQ(errorDescription(), "database disk image is malformed (11)");
    EXPECT_EQ(warningText(30, "PROMPTS.sqlite", "").text,
              "File (PROMPTS.sqlite) could not be opened.  Error: database disk image is "
              "malformed (11).");
}

// The cut applies to the joined text: 200 letters leave no room for the code, so "(1)" is lost as
// well.
TEST(Warnings, DescriptionIsCutAt150Characters) {
    setDriverError(std::string(200, 'x'), "1");
    EXPECT_EQ(errorDescription(), std::string(150, 'x'));
}

TEST(Warnings, BoxesCarryIconButtonsAndDefault) {
    RecordingMessages messages;
    setError(33);
    ShowWarning(35, "Templates");
    // Set after the first box, so this answer is meant for the second warning, the one that asks a
    // question.
    messages.answers = {button::Yes};
    setError(46);
    EXPECT_EQ(ShowWarning(2, "PROMPTS.sqlite"), button::Yes);
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(messages.shown[0].icon, icon::Exclamation);
    EXPECT_EQ(messages.shown[0].buttons, button::Ok);
    EXPECT_EQ(messages.shown[1].icon, icon::Question);
    // The buttons are added up into one number, so a box with two buttons carries the sum of both.
    EXPECT_EQ(messages.shown[1].buttons, button::Yes + button::No);
    EXPECT_EQ(messages.shown[1].defaultButton, button::Yes);
}

TEST(Warnings, FailuresThatLeaveNoWayOnEndTheProgram) {
    struct Case {
        std::int32_t number;
        int answer;
        const char* halt;  // nullptr: returns
    };
    // Warning 2 is listed twice because its answer decides: No ends the program, Yes returns so
    // that the key can be rebuilt.
    const Case cases[] = {
        {1, button::Ok, "Invalid File!"},
        {2, button::No, "Invalid Key!"},
        {2, button::Yes, nullptr},
        {3, button::Ok, "Error Rebuilding Key!"},
        {4, button::Ok, "File Creation Error!"},
        {5, button::Ok, "File Creation Error!"},
        {30, button::Ok, nullptr},
        {35, button::Ok, nullptr},
        {36, button::Ok, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        // A new recorder for each case, so the count at the end covers this warning alone.
        RecordingMessages messages;
        messages.answers = {c.answer};
        try {
            const auto answer = ShowWarning(c.number, "X");
            // Reached only when ShowWarning returned, so a case that names a halt text fails here.
            EXPECT_EQ(c.halt, nullptr) << "returned " << answer;
            if (c.number == 30) {
                EXPECT_EQ(answer, button::Ok);
            }
        } catch (const HaltRequested& halt) {
            // Fatal on purpose: with a null c.halt the comparison on the next line would read a
            // null pointer.
            ASSERT_NE(c.halt, nullptr);
            EXPECT_EQ(halt.text, c.halt);
            EXPECT_NE(halt.exitCode, 0);  // a halt after an error is not a success
        }
        // Holds on both ways out: the user sees the box once, also when the program ends
        // afterwards.
        EXPECT_EQ(messages.shown.size(), 1u);
    }
}

// The catalogue hands its warnings to whatever desk the program set, as values; no window
// service is needed to show them or to answer.
TEST(Warnings, ReachTheDeskAsValuesWithWhatMayBeDone) {
    struct Desk final : WarningDesk {
        std::int32_t show(const Warning& warning) override {
            shown.push_back(warning);
            return warning.choices == WarningChoices::YesOrNo ? answer::No : answer::Ok;
        }
        [[noreturn]] void halt(int exitCode, std::string_view text) override {
            throw HaltRequested{exitCode, std::string(text)};
        }
        std::vector<Warning> shown;
    } desk;
    setWarningDesk(&desk);
    setError(33);
    EXPECT_EQ(ShowWarning(35, "Templates"), 0);
    setError(46);
    EXPECT_THROW(ShowWarning(2, "PROMPTS.sqlite"), HaltRequested);
    setWarningDesk(nullptr);
    ASSERT_EQ(desk.shown.size(), 2u);
    EXPECT_EQ(desk.shown[0].number, 35);
    EXPECT_EQ(desk.shown[0].title, "Record Retrieval Error");
    EXPECT_FALSE(desk.shown[0].question);
    EXPECT_EQ(desk.shown[0].choices, WarningChoices::Acknowledge);
    EXPECT_EQ(desk.shown[1].number, 2);
    EXPECT_EQ(desk.shown[1].text,
              "PROMPTS.sqlite key file is invalid.  Do you want to rebuild the key?");
    EXPECT_TRUE(desk.shown[1].question);
    EXPECT_EQ(desk.shown[1].choices, WarningChoices::YesOrNo);
    EXPECT_EQ(desk.shown[1].defaultAnswer, answer::Yes);
}

// 0 tells the caller that no box was shown and so no button was pressed.
TEST(Warnings, UnknownNumberShowsNothing) {
    RecordingMessages messages;
    EXPECT_EQ(ShowWarning(99, "X"), 0);
    EXPECT_TRUE(messages.shown.empty());
}

}  // namespace
}  // namespace velloran
