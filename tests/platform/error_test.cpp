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

// What may pass by itself: a hold, a full disk or file-size limit, an I/O error, in SQLite's
// primary and extended codes and the system's own; never damage or a refusal.
TEST(Error, OnlyHoldsFullDisksAndIoErrorsMayPassByThemselves) {
    const struct {
        ErrorCode code;
        const char* driverCode;
        bool mayPass;
    } cases[] = {
        {error::FileLocked, "", true},      {error::NotADataFile, "", false},
        {error::AccessDenied, "", false},   {error::KeysInvalid, "", false},
        {error::DuplicateKey, "", false},   {error::DriverError, "13", true},
        {error::DriverError, "10", true},   {error::DriverError, "778", true},
        {error::DriverError, "1034", true}, {error::DriverError, "28", true},
        {error::DriverError, "27", true},   {error::DriverError, "11", false},
        {error::DriverError, "7", false},   {error::DriverError, "", false},
        {error::DriverError, "13x", false}, {error::FileNotFound, "13", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mayPassByItself(c.code, c.driverCode), c.mayPass)
            << c.code << " (" << c.driverCode << ")";
    }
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
