#include "support/lock_attempts.h"

#include <dlfcn.h>
#include <sys/file.h>

#include <condition_variable>
#include <mutex>

namespace velloran::test {

namespace {

std::mutex& attemptsMutex() {
    static std::mutex m;
    return m;
}
std::condition_variable& attemptsChanged() {
    static std::condition_variable c;
    return c;
}
int finished = 0;

}  // namespace

int lockAttempts() {
    std::lock_guard lock(attemptsMutex());
    return finished;
}

void waitForLockAttempts(int count) {
    std::unique_lock lock(attemptsMutex());
    attemptsChanged().wait(lock, [&] { return finished >= count; });
}

}  // namespace velloran::test

// Takes the place of the C library's flock for this program and hands every call on to it.
extern "C" int flock(int fd, int operation) {
    using Flock = int (*)(int, int);
    static const auto real = reinterpret_cast<Flock>(dlsym(RTLD_NEXT, "flock"));
    const int rc = real(fd, operation);
    if ((operation & LOCK_UN) != 0) {
        {
            std::lock_guard lock(velloran::test::attemptsMutex());
            ++velloran::test::finished;
        }
        velloran::test::attemptsChanged().notify_all();
    }
    return rc;
}
