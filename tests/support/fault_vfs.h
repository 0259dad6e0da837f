// A SQLite VFS for tests that makes storage fail on demand: it wraps the default unix VFS and,
// once armed, fails the N-th write, sync or truncate of any file SQLite uses (data files,
// journals, the super-journal, temporary files) with the chosen result. It counts those calls
// too, so that a sweep can find out how many a whole import makes.
#pragma once

#include <cstdint>

namespace velloran::test {

namespace fault_op {
inline constexpr unsigned Write = 1;
inline constexpr unsigned Sync = 2;
inline constexpr unsigned Truncate = 4;
inline constexpr unsigned All = Write | Sync | Truncate;
}  // namespace fault_op

struct FaultPlan {
    unsigned ops = fault_op::All;  // the calls counted and failed
    std::int64_t failAt = 0;       // the counted call that fails first (1-based); 0: none fails
    // The result of a failed call. SQLITE_IOERR stands for the call's own extended code
    // (SQLITE_IOERR_WRITE, SQLITE_IOERR_FSYNC, SQLITE_IOERR_TRUNCATE).
    int result = 0;
    // A persistent fault fails every counted call from failAt on, as a full disk does; a
    // transient one fails that call alone.
    bool persistent = true;
    // A file-size limit instead: only writes that make a file longer are counted; the N-th
    // fails, and from then on so does every write that would make any file longer than the
    // offset that write began at. Writes below the limit, syncs and truncates succeed.
    bool sizeLimit = false;
};

// Registers the VFS as SQLite's default for the process, once; later calls do nothing. Must
// run before any data file is opened.
void installFaultVfs();

// Starts counting from zero under `plan`.
void armFaults(const FaultPlan& plan);
// Fails nothing; counts every write, sync and truncate from zero.
void disarmFaults();
// The calls of the plan's kinds since it was armed (or disarmed).
std::int64_t faultCalls();
// The calls that were failed since then.
std::int64_t faultsInjected();

}  // namespace velloran::test
