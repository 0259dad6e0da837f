// Starting another program beside this one (the user's editor): started and left to run, never
// waited for, and reaped when it ends so it leaves no zombie behind.
#pragma once

#include <string>
#include <vector>

namespace velloran {

// Starts `words` (the program, found on PATH when its name has no '/', then its arguments)
// with this program's environment, input from /dev/null, this program's output and error
// output, in a session of its own, and none of this program's other open files. No shell is
// involved. Returns true once the program runs; false when it could not be started (no such
// program, not executable, no words), with the reason in `why`, e.g. "nosuch: No such file
// or directory".
bool startDetached(const std::vector<std::string>& words, std::string& why);

}  // namespace velloran
