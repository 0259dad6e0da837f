#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "catalogue/warnings.h"
#include "platform/error.h"
#include "platform/message_box.h"
#include "platform/turn.h"
#include "support/gui.h"

namespace velloran {
namespace {

using test::GuiSession;

TEST(WindowService, MessageBoxesAnswerWithTheButtonPressed) {
    GuiSession session;
    for (const char* press : {"Yes", "No"}) {
        SCOPED_TRACE(press);
        std::atomic<int> answer{0};
        QString shownIcon, defaultText;
        test::onNextModal([&, press](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            shownIcon = box->icon() == QMessageBox::Question ? "question" : "other";
            defaultText = box->defaultButton() != nullptr ? box->defaultButton()->text().remove('&') : "";
            EXPECT_TRUE(test::clickButton(box, press));
        });
        session.service().startThread(
            [&] {
                answer = messages().message({"Rebuild?", "Invalid Key", icon::Question,
                                             button::Yes + button::No, button::Yes});
            },
            25000);
        session.idle();
        EXPECT_EQ(answer.load(), std::string(press) == "Yes" ? button::Yes : button::No);
        EXPECT_EQ(shownIcon, "question");
        EXPECT_EQ(defaultText, "Yes");
    }
}

TEST(WindowService, WarningAnsweredNoEndsTheProgramFromAnyThread) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            GuiSession session;
            test::onNextModal([](QWidget* modal) { test::clickButton(modal, "No"); });
            session.service().startThread(
                [] {
                    setError(error::KeysInvalid);
                    ShowWarning(2, "PROMPTS.sqlite");
                },
                25000);
            session.idle();
            std::exit(0);  // not reached: the halt ends the process
        },
        ::testing::ExitedWithCode(ErrorExitCode), "Invalid Key!");
}

TEST(WindowService, ProcedureThreadsTakeTurns) {
    GuiSession session;
    std::mutex logLock;
    std::vector<std::string> log;
    auto worker = [&](const std::string& name) {
        return [&, name] {
            for (int i = 0; i < 5; ++i) {
                {
                    std::lock_guard lock(logLock);
                    log.push_back(name + "+");
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
                {
                    std::lock_guard lock(logLock);
                    log.push_back(name + "-");
                }
                TurnReleaser waiting;  // as a procedure does while it waits for its next event
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        };
    };
    session.service().startThread(worker("a"), 25000);
    session.service().startThread(worker("b"), 25000);
    ASSERT_TRUE(session.ended());
    ASSERT_EQ(log.size(), 20u);
    bool switched = false;
    for (std::size_t i = 0; i < log.size(); i += 2) {
        // Every piece of work ends before another thread's begins.
        EXPECT_EQ(log[i].substr(0, 1) + "-", log[i + 1]) << "at " << i;
        if (i > 0 && log[i][0] != log[i - 1][0]) switched = true;
    }
    EXPECT_TRUE(switched);
}

}  // namespace
}  // namespace velloran
