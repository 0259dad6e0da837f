#include "platform/detached_program.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace velloran {
namespace {

// Waits, a bounded time, until `done` holds.
bool until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// This process's children that have ended and not been reaped.
int zombieChildren() {
    int zombies = 0;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return 0;
    while (const dirent* entry = readdir(proc)) {
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // pid (name) state ppid …; the name may hold blanks, so read after its last ')'.
        std::istringstream rest(line.substr(line.rfind(')') + 1));
        char state = 0;
        long parent = 0;
        rest >> state >> parent;
        if (state == 'Z' && parent == getpid()) ++zombies;
    }
    closedir(proc);
    return zombies;
}

TEST(DetachedProgram, RunsWithItsOwnArgumentsAndNoneOfThisProgramsFilesAndIsReaped) {
    test::TempDir dir;
    const std::string out = dir.file("out");
    // A file this program holds open, inherited by a plain fork and exec.
    const int held = ::open(dir.file("held").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(held, 0);
    const std::string script =
        dir.write("record.sh",
                  "#!/bin/sh\n"
                  "{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done\n"
                  "  if [ -e /proc/$$/fd/" +
                      std::to_string(held) +
                      " ]; then echo held; fi\n"
                      "  if read -r line; then echo input; fi; } > \"$0.tmp\" && mv \"$0.tmp\" " +
                      out + "\n");
    ASSERT_EQ(::chmod(script.c_str(), 0700), 0);

    std::string why;
    ASSERT_TRUE(startDetached({script, "a b", "$(touch x)", "-n"}, why)) << why;
    ASSERT_TRUE(until([&] { return exists(out); }));
    EXPECT_EQ(test::readFile(out), "a b\n$(touch x)\n-n\n");  // no file held, no input
    EXPECT_FALSE(exists(dir.file("x")));
    EXPECT_TRUE(until([] { return zombieChildren() == 0; })) << "the program was never reaped";
    ::close(held);
}

TEST(DetachedProgram, AProgramThatCannotStartSaysWhy) {
    test::TempDir dir;
    const std::string plain = dir.write("plain.sh", "#!/bin/sh\n");  // not executable
    struct Case {
        std::vector<std::string> words;
        std::string why;
    } const cases[] = {
        {{"velloran-no-such-editor", "x"}, "velloran-no-such-editor: No such file or directory"},
        {{plain}, plain + ": Permission denied"},
        {{}, "no program named"},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_FALSE(startDetached(c.words, why));
        EXPECT_EQ(why, c.why);
    }
}

}  // namespace
}  // namespace velloran
