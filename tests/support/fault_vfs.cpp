/*
 * SQLite's calls arrive through one table of VFS functions and, for opened files, one table of
 * file functions, and both hand on to the VFS that was the default at installation. Writes,
 * truncates and syncs may first be numbered by countCall, which compares that number with the
 * armed plan and can put an error in place of the real call. Plan and counters are process-wide,
 * so one count runs across all files and connections. installFaultVfs has to come first, because
 * the forwarding functions need realVfs; armFaults then starts a count before the work under test.
 */
#include "support/fault_vfs.h"

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace velloran::test {

namespace {

std::atomic<unsigned> planOps{fault_op::All};
std::atomic<std::int64_t> planFailAt{0};
std::atomic<int> planResult{SQLITE_IOERR};
std::atomic<bool> planPersistent{true};
std::atomic<bool> planSizeLimit{false};
std::atomic<sqlite3_int64> sizeLimit{-1};  // set when the size-limit fault has begun
std::atomic<std::int64_t> calls{0};
std::atomic<std::int64_t> injected{0};

sqlite3_vfs* realVfs = nullptr;
// Static because SQLite keeps the registered pointer rather than a copy.
sqlite3_vfs faultVfs;

// Counts one call of kind `op`; returns the result it must fail with, or SQLITE_OK.
int countCall(unsigned op, int ownCode) {
    // A kind outside the plan is not counted, so it cannot shift the number at which the fault
    // falls.
    if ((planOps.load() & op) == 0) return SQLITE_OK;
    // The atomic increment gives concurrent calls different numbers. It also runs when failAt is
    // 0, which lets a run without faults measure how many calls there are.
    const std::int64_t n = ++calls;
    const std::int64_t at = planFailAt.load();
    // With failAt 3, calls 1 and 2 pass and call 3 fails; call 4 fails only under a persistent
    // plan.
    if (at <= 0 || n < at || (n > at && !planPersistent.load())) return SQLITE_OK;
    ++injected;
    const int rc = planResult.load();
    // Only the general SQLITE_IOERR is swapped for the caller's extended code; another result,
    // such as SQLITE_FULL, is returned as it is.
    return rc == SQLITE_IOERR ? ownCode : rc;
}

// A file of the wrapping VFS: our methods in front, the real VFS's file behind.
struct FaultFile {
    // Must stay the first member: SQLite hands over a sqlite3_file pointer, which real() casts
    // back to FaultFile.
    sqlite3_file base;
    sqlite3_file* real;
};

sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<FaultFile*>(f)->real; }

int fileClose(sqlite3_file* f) {
    sqlite3_file* r = real(f);
    const int rc = r->pMethods != nullptr ? r->pMethods->xClose(r) : SQLITE_OK;
    return rc;
}
int fileRead(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
    return real(f)->pMethods->xRead(real(f), buffer, amount, offset);
}
int fileWrite(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset) {
    if (planSizeLimit.load()) {
        const sqlite3_int64 limit = sizeLimit.load();
        const int failure =
            planResult.load() == SQLITE_IOERR ? SQLITE_IOERR_WRITE : planResult.load();
        // Once the limit exists, a write may end at it but not beyond. With a limit of 8192, 4096
        // bytes at offset 4096 pass and the same at 8192 fail. Such failures raise injected but
        // not calls.
        if (limit >= 0 && offset + amount > limit) {
            ++injected;
            return failure;
        }
        sqlite3_int64 size = 0;
        // Rewriting bytes inside the file is not growth and goes uncounted. If the size cannot be
        // read, the write is taken as growing.
        const bool grows =
            real(f)->pMethods->xFileSize(real(f), &size) != SQLITE_OK || offset + amount > size;
        // A growing write that ends within the limit is still counted, but without countCall,
        // which under a persistent plan would fail every number after failAt.
        if (grows && limit >= 0) {
            ++calls;
        } else if (grows && countCall(fault_op::Write, failure) != SQLITE_OK) {
            // The failed write's offset becomes the limit for all files, not just this one. It is
            // stored only here, so it stays -1 until the planned call is reached.
            sizeLimit = offset;
            return failure;
        }
        return real(f)->pMethods->xWrite(real(f), buffer, amount, offset);
    }
    if (const int rc = countCall(fault_op::Write, SQLITE_IOERR_WRITE); rc != SQLITE_OK) return rc;
    return real(f)->pMethods->xWrite(real(f), buffer, amount, offset);
}
int fileTruncate(sqlite3_file* f, sqlite3_int64 size) {
    // Goes past countCall so that truncates do not use up numbers meant for growing writes;
    // fileSync does the same.
    if (planSizeLimit.load()) return real(f)->pMethods->xTruncate(real(f), size);
    if (const int rc = countCall(fault_op::Truncate, SQLITE_IOERR_TRUNCATE); rc != SQLITE_OK)
        return rc;
    return real(f)->pMethods->xTruncate(real(f), size);
}
int fileSync(sqlite3_file* f, int flags) {
    if (planSizeLimit.load()) return real(f)->pMethods->xSync(real(f), flags);
    if (const int rc = countCall(fault_op::Sync, SQLITE_IOERR_FSYNC); rc != SQLITE_OK) return rc;
    return real(f)->pMethods->xSync(real(f), flags);
}
int fileSize(sqlite3_file* f, sqlite3_int64* size) {
    return real(f)->pMethods->xFileSize(real(f), size);
}
int fileLock(sqlite3_file* f, int lock) { return real(f)->pMethods->xLock(real(f), lock); }
int fileUnlock(sqlite3_file* f, int lock) { return real(f)->pMethods->xUnlock(real(f), lock); }
int fileCheckReservedLock(sqlite3_file* f, int* out) {
    return real(f)->pMethods->xCheckReservedLock(real(f), out);
}
int fileControl(sqlite3_file* f, int op, void* arg) {
    return real(f)->pMethods->xFileControl(real(f), op, arg);
}
int fileSectorSize(sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); }
int fileDeviceCharacteristics(sqlite3_file* f) {
    return real(f)->pMethods->xDeviceCharacteristics(real(f));
}
int fileShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
    // faultMethods announces version 3 whatever the real file offers, so the shared-memory and
    // fetch functions must check the real version before touching members that an older table does
    // not have.
    const auto* m = real(f)->pMethods;
    return m->iVersion >= 2 ? m->xShmMap(real(f), region, size, extend, out) : SQLITE_IOERR_SHMMAP;
}
int fileShmLock(sqlite3_file* f, int offset, int n, int flags) {
    const auto* m = real(f)->pMethods;
    return m->iVersion >= 2 ? m->xShmLock(real(f), offset, n, flags) : SQLITE_IOERR_SHMLOCK;
}
void fileShmBarrier(sqlite3_file* f) {
    const auto* m = real(f)->pMethods;
    if (m->iVersion >= 2) m->xShmBarrier(real(f));
}
int fileShmUnmap(sqlite3_file* f, int deleteFlag) {
    const auto* m = real(f)->pMethods;
    return m->iVersion >= 2 ? m->xShmUnmap(real(f), deleteFlag) : SQLITE_OK;
}
// A null page with SQLITE_OK tells SQLite that no mapping is available, and it reads through xRead
// instead.
int fileFetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
    const auto* m = real(f)->pMethods;
    if (m->iVersion >= 3) return m->xFetch(real(f), offset, amount, out);
    *out = nullptr;
    return SQLITE_OK;
}
int fileUnfetch(sqlite3_file* f, sqlite3_int64 offset, void* page) {
    const auto* m = real(f)->pMethods;
    return m->iVersion >= 3 ? m->xUnfetch(real(f), offset, page) : SQLITE_OK;
}

// Filled by position, so the order must follow sqlite3_io_methods. The leading 3 is the interface
// version that makes SQLite consider the shared-memory and fetch entries.
const sqlite3_io_methods faultMethods = {
    3,
    fileClose,
    fileRead,
    fileWrite,
    fileTruncate,
    fileSync,
    fileSize,
    fileLock,
    fileUnlock,
    fileCheckReservedLock,
    fileControl,
    fileSectorSize,
    fileDeviceCharacteristics,
    fileShmMap,
    fileShmLock,
    fileShmBarrier,
    fileShmUnmap,
    fileFetch,
    fileUnfetch,
};

// The name is passed on as the same pointer, because SQLite can keep URI parameters behind the
// text, where a copy of the string would lose them.
int vfsOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    auto* f = reinterpret_cast<FaultFile*>(file);
    f->base.pMethods = nullptr;
    // The real file lives directly behind FaultFile in the block SQLite allocated, in the room
    // that szOsFile reserves for it.
    f->real = reinterpret_cast<sqlite3_file*>(f + 1);
    // Cleared so that, after a failed open, a non-null pMethods can only have been set by the real
    // xOpen.
    std::memset(f->real, 0, static_cast<std::size_t>(realVfs->szOsFile));
    const int rc = realVfs->xOpen(realVfs, name, f->real, flags, outFlags);
    // SQLite calls xClose only when pMethods is set; a real file that failed to open but set
    // its methods must still be closed.
    if (rc != SQLITE_OK) {
        if (f->real->pMethods != nullptr) f->real->pMethods->xClose(f->real);
        return rc;
    }
    f->base.pMethods = &faultMethods;
    return SQLITE_OK;
}
int vfsDelete(sqlite3_vfs*, const char* name, int syncDir) {
    return realVfs->xDelete(realVfs, name, syncDir);
}
int vfsAccess(sqlite3_vfs*, const char* name, int flags, int* out) {
    return realVfs->xAccess(realVfs, name, flags, out);
}
int vfsFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
    return realVfs->xFullPathname(realVfs, name, size, out);
}
void* vfsDlOpen(sqlite3_vfs*, const char* name) { return realVfs->xDlOpen(realVfs, name); }
void vfsDlError(sqlite3_vfs*, int size, char* out) { realVfs->xDlError(realVfs, size, out); }
void (*vfsDlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
    return realVfs->xDlSym(realVfs, handle, symbol);
}
void vfsDlClose(sqlite3_vfs*, void* handle) { realVfs->xDlClose(realVfs, handle); }
int vfsRandomness(sqlite3_vfs*, int size, char* out) {
    return realVfs->xRandomness(realVfs, size, out);
}
int vfsSleep(sqlite3_vfs*, int microseconds) { return realVfs->xSleep(realVfs, microseconds); }
int vfsCurrentTime(sqlite3_vfs*, double* out) { return realVfs->xCurrentTime(realVfs, out); }
int vfsGetLastError(sqlite3_vfs*, int size, char* out) {
    return realVfs->xGetLastError != nullptr ? realVfs->xGetLastError(realVfs, size, out) : 0;
}
int vfsCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) {
    // The member exists only from version 2 on. Otherwise days become milliseconds: Julian day
    // 2440587.5 gives 210866760000000.
    if (realVfs->iVersion >= 2 && realVfs->xCurrentTimeInt64 != nullptr) {
        return realVfs->xCurrentTimeInt64(realVfs, out);
    }
    double days = 0;
    const int rc = realVfs->xCurrentTime(realVfs, &days);
    *out = static_cast<sqlite3_int64>(days * 86400000.0);
    return rc;
}

}  // namespace

void installFaultVfs() {
    static std::once_flag once;
    // An exception leaves the flag unset, so a call after a failed installation tries again.
    std::call_once(once, [] {
        // Looked up before registration; afterwards the default would be faultVfs itself and each
        // forwarded call would recurse.
        realVfs = sqlite3_vfs_find(nullptr);
        if (realVfs == nullptr) throw std::runtime_error("SQLite has no default VFS");
        std::memset(&faultVfs, 0, sizeof faultVfs);
        faultVfs.iVersion = 2;
        // SQLite allocates this many bytes per file: 16 for FaultFile and 120 for the real file,
        // say, make 136.
        faultVfs.szOsFile = static_cast<int>(sizeof(FaultFile)) + realVfs->szOsFile;
        faultVfs.mxPathname = realVfs->mxPathname;
        faultVfs.zName = "velloran-fault";
        faultVfs.xOpen = vfsOpen;
        faultVfs.xDelete = vfsDelete;
        faultVfs.xAccess = vfsAccess;
        faultVfs.xFullPathname = vfsFullPathname;
        faultVfs.xDlOpen = vfsDlOpen;
        faultVfs.xDlError = vfsDlError;
        faultVfs.xDlSym = vfsDlSym;
        faultVfs.xDlClose = vfsDlClose;
        faultVfs.xRandomness = vfsRandomness;
        faultVfs.xSleep = vfsSleep;
        faultVfs.xCurrentTime = vfsCurrentTime;
        faultVfs.xGetLastError = vfsGetLastError;
        faultVfs.xCurrentTimeInt64 = vfsCurrentTimeInt64;
        if (sqlite3_vfs_register(&faultVfs, 1) != SQLITE_OK) {
            throw std::runtime_error("cannot register the fault-injecting VFS");
        }
    });
}

void armFaults(const FaultPlan& plan) {
    // Cleared first and set last, so that a call on another thread meanwhile finds failAt 0 in
    // countCall instead of a half-written plan.
    planFailAt = 0;
    calls = 0;
    injected = 0;
    planOps = plan.ops;
    // Zero is SQLITE_OK; kept as the result, it would let the call proceed while injected still
    // rose.
    planResult = plan.result == 0 ? SQLITE_IOERR : plan.result;
    planPersistent = plan.persistent;
    planSizeLimit = plan.sizeLimit;
    sizeLimit = -1;
    planFailAt = plan.failAt;
}

// The result and persistence may keep their old values, since countCall does not reach them while
// failAt is 0.
void disarmFaults() {
    planFailAt = 0;
    planSizeLimit = false;
    sizeLimit = -1;
    planOps = fault_op::All;
    calls = 0;
    injected = 0;
}

std::int64_t faultCalls() { return calls.load(); }
std::int64_t faultsInjected() { return injected.load(); }

}  // namespace velloran::test
