#include "platform/share_lock.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/lock_attempts.h"
#include "support/lock_holder.h"
#include "support/temp_dir.h"

namespace velloran {
namespace {

using test::TempDir;

using test::LockHolder;

// The descriptors belong to the fixture, not to the locks. Locks are locals of the test body and
// end before TearDown() closes the descriptors they were given.
class ShareLockTest : public ::testing::Test {
protected:
    void SetUp() override { path_ = dir_.write("data.file", "content"); }
    void TearDown() override {
        for (const int fd : fds_) ::close(fd);
    }
    // A new open file description of the file: it conflicts with the others like another
    // process would.
    int openFile() {
        // Opened for reading and writing whatever the test asks for later, so the mode given to
        // acquire() alone decides the outcome.
        const int fd = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        fds_.push_back(fd);
        return fd;
    }

    TempDir dir_;
    std::string path_;
    std::vector<int> fds_;
};

// A conflict works in both directions: the newcomer may want what the first denies (0x20, then
// 0x22), or deny what the first already does (0x42, then 0x20).
TEST_F(ShareLockTest, ModesOfTwoOpenersConflictOrShare) {
    struct Case {
        const char* name;
        std::uint8_t first;
        std::uint8_t second;
        ErrorCode result;  // of the second acquire
    } const cases[] = {
        {"read-write deny write twice", 0x22, 0x22, error::FileLocked},
        {"deny write, then read deny none", 0x22, 0x40, error::NoError},
        {"read deny none, then deny write", 0x40, 0x22, error::NoError},
        {"read deny write, then a writer", 0x20, 0x22, error::FileLocked},
        {"read deny write twice", 0x20, 0x20, error::NoError},
        {"deny all, then a reader", 0x12, 0x40, error::FileLocked},
        {"deny read, then a reader", 0x30, 0x40, error::FileLocked},
        {"deny read, then a write-only opener", 0x32, 0x41, error::NoError},
        {"a writer, then deny write", 0x42, 0x20, error::FileLocked},
        {"compatibility mode denies all", 0x00, 0x40, error::FileLocked},
        {"deny none twice", 0x42, 0x42, error::NoError},
    };
    // Descriptors stay open until TearDown(), so a case starts free only because the locks of the
    // case before gave up their marks when they went out of scope.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShareLock first;
        ShareLock second;
        ASSERT_EQ(first.acquire(openFile(), c.first), error::NoError);
        EXPECT_EQ(second.acquire(openFile(), c.second), c.result);
        EXPECT_TRUE(first.held());
        EXPECT_EQ(second.held(), c.result == error::NoError);
    }
}

TEST_F(ShareLockTest, ReleaseFreesTheMarks) {
    ShareLock first;
    ShareLock second;
    ASSERT_EQ(first.acquire(openFile(), 0x22), error::NoError);
    const int fd = openFile();
    ASSERT_EQ(second.acquire(fd, 0x12), error::FileLocked);
    EXPECT_FALSE(second.held());
    // The refused opener left no marks: its denial of reading does not count.
    ShareLock reader;
    EXPECT_EQ(reader.acquire(openFile(), 0x40), error::NoError);
    // The reader must go first, because the deny-all mode tried again at the end would conflict
    // with it.
    reader.release();
    first.release();
    EXPECT_FALSE(first.held());
    EXPECT_EQ(second.acquire(fd, 0x12), error::NoError);
}

TEST_F(ShareLockTest, ReacquireReplacesTheHoldersMode) {
    ShareLock holder;
    ShareLock other;
    const int fd = openFile();
    ASSERT_EQ(holder.acquire(fd, 0x12), error::NoError);
    const int otherFd = openFile();
    EXPECT_EQ(other.acquire(otherFd, 0x40), error::FileLocked);
    // Acquires again on the same descriptor without a release in between. The other reader gets in
    // only if the earlier deny-all marks are gone.
    ASSERT_EQ(holder.acquire(fd, 0x40), error::NoError);
    EXPECT_EQ(other.acquire(otherFd, 0x40), error::NoError);
}

TEST_F(ShareLockTest, ConflictsWithAnotherProcess) {
    LockHolder child(path_, 0x22);
    ASSERT_EQ(child.acquired(), error::NoError);
    ShareLock lock;
    const int fd = openFile();
    EXPECT_EQ(lock.acquire(fd, 0x22), error::FileLocked);
    // The child reads, writes and denies only writing, so a reader that denies nothing fits beside
    // it.
    EXPECT_EQ(lock.acquire(fd, 0x40), error::NoError);
    lock.release();
    child.letGo();
    EXPECT_EQ(lock.acquire(fd, 0x22), error::NoError);
}

TEST_F(ShareLockTest, AnotherProcessIsRefusedOurMode) {
    ShareLock lock;
    ASSERT_EQ(lock.acquire(openFile(), 0x12), error::NoError);
    LockHolder child(path_, 0x40);
    EXPECT_EQ(child.acquired(), error::FileLocked);
}

TEST_F(ShareLockTest, AcquireWaitingSucceedsWhenTheHolderLetsGo) {
    LockHolder child(path_, 0x22);
    ASSERT_EQ(child.acquired(), error::NoError);
    ShareLock lock;
    const int fd = openFile();
    // Counted before the waiter starts, so its first attempt cannot be missed.
    const int before = test::lockAttempts();
    ErrorCode result = error::NoError;
    std::thread waiter([&] { result = lock.acquireWaiting(fd, 0x22, 10); });
    // The holder lets go only once an attempt has been refused: the lock is had by trying again.
    test::waitForLockAttempts(before + 1);
    child.letGo();
    // The waiter writes result from its own thread; it may be read only after this join.
    waiter.join();
    EXPECT_EQ(result, error::NoError);
    EXPECT_TRUE(lock.held());
    EXPECT_GE(test::lockAttempts() - before, 2);
}

TEST_F(ShareLockTest, AcquireWaitingGivesUpAfterItsTime) {
    LockHolder child(path_, 0x22);
    ASSERT_EQ(child.acquired(), error::NoError);
    ShareLock lock;
    const int before = test::lockAttempts();
    // The child holds its lock during the whole call, so only the time limit can end the wait.
    EXPECT_EQ(lock.acquireWaiting(openFile(), 0x22, 1), error::FileLocked);
    EXPECT_FALSE(lock.held());
    // It went on trying for its time, not once only.
    EXPECT_GE(test::lockAttempts() - before, 2);
}

}  // namespace
}  // namespace velloran
