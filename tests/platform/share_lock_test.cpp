#include "platform/share_lock.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace velloran {
namespace {

using test::TempDir;

// A second process that opens the file, takes a mode and reports the result, then holds the
// mode until told to go or until `holdMs` have passed (when not negative).
class ChildHolder {
public:
    ChildHolder(const std::string& path, std::uint8_t mode, int holdMs) {
        int ready[2];
        int go[2];
        if (pipe(ready) != 0 || pipe(go) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(go[1]);
            const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
            ShareLock lock;
            const auto rc = static_cast<unsigned char>(fd < 0 ? 255 : lock.acquire(fd, mode));
            if (write(ready[1], &rc, 1) != 1) _exit(1);
            pollfd wait{go[0], POLLIN, 0};
            poll(&wait, 1, holdMs);
            lock.release();
            _exit(0);
        }
        ::close(ready[1]);
        ::close(go[0]);
        goFd_ = go[1];
        unsigned char rc = 255;
        if (pid_ > 0 && read(ready[0], &rc, 1) == 1) acquired_ = rc;
        ::close(ready[0]);
    }
    ChildHolder(const ChildHolder&) = delete;
    ChildHolder& operator=(const ChildHolder&) = delete;
    ~ChildHolder() { stop(); }

    // What the child's acquire returned (-1 when the child could not be started).
    int acquired() const { return acquired_; }

    // Tells the child to let go and waits until it has ended.
    void stop() {
        if (goFd_ >= 0) {
            ::close(goFd_);
            goFd_ = -1;
        }
        if (pid_ > 0) {
            int status = 0;
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
    int goFd_ = -1;
    int acquired_ = -1;
};

class ShareLockTest : public ::testing::Test {
protected:
    void SetUp() override { path_ = dir_.write("data.file", "content"); }
    void TearDown() override {
        for (const int fd : fds_) ::close(fd);
    }
    // A new open file description of the file: it conflicts with the others like another
    // process would.
    int openFile() {
        const int fd = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        fds_.push_back(fd);
        return fd;
    }

    TempDir dir_;
    std::string path_;
    std::vector<int> fds_;
};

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
    ASSERT_EQ(holder.acquire(fd, 0x40), error::NoError);
    EXPECT_EQ(other.acquire(otherFd, 0x40), error::NoError);
}

TEST_F(ShareLockTest, ConflictsWithAnotherProcess) {
    ChildHolder child(path_, 0x22, -1);
    ASSERT_EQ(child.acquired(), error::NoError);
    ShareLock lock;
    const int fd = openFile();
    EXPECT_EQ(lock.acquire(fd, 0x22), error::FileLocked);
    EXPECT_EQ(lock.acquire(fd, 0x40), error::NoError);
    lock.release();
    child.stop();
    EXPECT_EQ(lock.acquire(fd, 0x22), error::NoError);
}

TEST_F(ShareLockTest, AnotherProcessIsRefusedOurMode) {
    ShareLock lock;
    ASSERT_EQ(lock.acquire(openFile(), 0x12), error::NoError);
    ChildHolder child(path_, 0x40, 0);
    EXPECT_EQ(child.acquired(), error::FileLocked);
}

TEST_F(ShareLockTest, AcquireWaitingSucceedsWhenTheHolderLetsGo) {
    ChildHolder child(path_, 0x22, 300);
    ASSERT_EQ(child.acquired(), error::NoError);
    ShareLock lock;
    EXPECT_EQ(lock.acquireWaiting(openFile(), 0x22, 1), error::NoError);
    EXPECT_TRUE(lock.held());
}

TEST_F(ShareLockTest, AcquireWaitingGivesUpAfterItsTime) {
    ChildHolder child(path_, 0x22, -1);
    ASSERT_EQ(child.acquired(), error::NoError);
    ShareLock lock;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(lock.acquireWaiting(openFile(), 0x22, 1), error::FileLocked);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    EXPECT_FALSE(lock.held());
}

}  // namespace
}  // namespace velloran
