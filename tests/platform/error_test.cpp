#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/error.h"

namespace velloran {
namespace {

TEST(Error, DriverErrorKeepsItsTextUntilTheNextError) {
    setDriverError("disk I/O error", "10");
    EXPECT_EQ(lastError(), error::DriverError);
    EXPECT_EQ(driverErrorText(), "disk I/O error");
    EXPECT_EQ(driverErrorCode(), "10");
    setError(error::RecordNotFound);
    EXPECT_EQ(lastError(), error::RecordNotFound);
    EXPECT_EQ(driverErrorText(), "");
    EXPECT_EQ(driverErrorCode(), "");
}

TEST(Error, EachThreadHasItsOwn) {
    setError(error::FileLocked);
    ErrorCode seen = -1;
    std::thread other([&] {
        seen = lastError();
        setDriverError("elsewhere", "1");
    });
    other.join();
    EXPECT_EQ(seen, error::NoError);
    EXPECT_EQ(lastError(), error::FileLocked);
    EXPECT_EQ(driverErrorText(), "");
}

// Sets and reads errors from its destructor, as a keyed file with static storage does when it
// closes itself at exit.
struct ClosesAtExit {
    int report = -1;  // where the destructor writes what it read back
    ~ClosesAtExit() {
        constexpr const char* text = "closed at exit, after the thread's own state";
        setDriverError(text, "0");
        const bool kept = driverErrorText() == text;
        setError(error::NoError);
        const char answer = kept && lastError() == error::NoError ? 'y' : 'n';
        if (report >= 0) (void)!write(report, &answer, 1);
    }
};

TEST(Error, UsableFromDestructorsThatRunAtExit) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    std::fflush(nullptr);  // the child's exit flushes what it inherited
    const pid_t child = fork();
    if (child == 0) {
        static ClosesAtExit closer;  // destroyed after this thread's own error state
        closer.report = pipeFds[1];
        // Texts too long to be kept inside the string: the thread's state has memory to free.
        setDriverError("database disk image is malformed", "11");
        std::exit(0);
    }
    close(pipeFds[1]);
    char answer = 0;
    EXPECT_EQ(read(pipeFds[0], &answer, 1), 1);
    close(pipeFds[0]);
    EXPECT_EQ(answer, 'y');
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child ended with " << status;
}

}  // namespace
}  // namespace velloran
