// Watching this process's attempts to take a data file's sharing mode, so a test can let a
// holder go exactly after an attempt has been refused, instead of guessing with a sleep.
// Each attempt takes and gives back a whole-file lock of the BSD kind around its check; a test
// program linked with lock_attempts.cpp counts every one given back. Locks are real: nothing is
// faked, the calls only pass through here on their way to the C library.
#pragma once

namespace velloran::test {

// Attempts finished in this process so far.
int lockAttempts();
// Waits until at least `count` attempts have finished.
void waitForLockAttempts(int count);

}  // namespace velloran::test
