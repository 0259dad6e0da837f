#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "catalogue/warnings.h"
#include "platform/error.h"
#include "platform/windows/message_box.h"
#include "platform/windows/turn.h"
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
            defaultText =
                box->defaultButton() != nullptr ? box->defaultButton()->text().remove('&') : "";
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

// The threads of this process, by their kernel ids.
std::set<pid_t> threadIds() {
    std::set<pid_t> ids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        ids.insert(static_cast<pid_t>(std::stol(entry.path().filename().string())));
    }
    return ids;
}

// Whether a thread of this process is asleep waiting for a lock or a condition.
bool waitsOnFutex(pid_t thread) {
    std::ifstream in("/proc/self/task/" + std::to_string(thread) + "/syscall");
    long call = -1;
    return static_cast<bool>(in >> call) && call == SYS_futex;
}

TEST(WindowService, ProcedureThreadsTakeTurns) {
    GuiSession session;
    std::mutex lock;
    std::condition_variable changed;
    std::atomic<bool> entered{false};
    bool goOn = false, ended = false;

    takeTurn();  // as a procedure does while it handles an event
    const auto before = threadIds();
    session.service().startThread(
        [&] {
            {
                std::lock_guard hold(lock);
                entered = true;
            }
            changed.notify_all();
            {
                TurnReleaser waiting;  // as a procedure does while it waits for its next event
                std::unique_lock hold(lock);
                changed.wait(hold, [&] { return goOn; });
            }
            std::lock_guard hold(lock);
            ended = true;
            changed.notify_all();
        },
        25000);
    // The new thread goes to sleep on the turn this thread holds, and runs nothing meanwhile.
    pid_t other = 0;
    while (other == 0) {
        for (const pid_t id : threadIds()) {
            if (before.count(id) == 0) other = id;
        }
    }
    while (!entered && !waitsOnFutex(other)) std::this_thread::yield();
    EXPECT_FALSE(entered) << "a procedure ran while another thread held the turn";

    giveTurn();
    {
        std::unique_lock hold(lock);
        changed.wait(hold, [&] { return entered.load(); });
    }
    // It now waits without the turn: this thread takes it while the procedure is still in.
    takeTurn();
    EXPECT_TRUE(holdsTurn());
    {
        std::lock_guard hold(lock);
        EXPECT_FALSE(ended);
        goOn = true;
    }
    changed.notify_all();
    giveTurn();
    {
        std::unique_lock hold(lock);
        changed.wait(hold, [&] { return ended; });
    }
    EXPECT_TRUE(session.ended());
}

}  // namespace
}  // namespace velloran
