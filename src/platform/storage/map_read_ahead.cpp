#include "platform/storage/map_read_ahead.h"

#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace velloran::storage {

namespace {

// The calls of SQLite's Unix layer that map files, as its table of system calls types them.
using MapCall = void* (*)(void*, std::size_t, int, int, int, off_t);
using UnmapCall = int (*)(void*, std::size_t);
using RemapCall = void* (*)(void*, std::size_t, std::size_t, int, ...);

MapCall realMap = nullptr;
UnmapCall realUnmap = nullptr;
RemapCall realRemap = nullptr;

// One read-only map of a whole database file, as SQLite made it.
struct Region {
    std::uint64_t serial = 0;
    char* start = nullptr;
    std::size_t length = 0;
    dev_t device = 0;
    ino_t inode = 0;
    bool read = false;  // read in already
};

struct FileId {
    dev_t device;
    ino_t inode;
    bool operator==(const FileId&) const = default;
};

// The pages are faulted in a piece at a time, so that an unmap waits for one piece at most.
constexpr std::size_t Piece = std::size_t{1} << 20;

struct Maps {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Region> regions;
    std::vector<FileId> wanted;
    std::uint64_t nextSerial = 1;
    // The piece the helper is faulting in now, outside the lock; empty while it is not.
    const char* busyStart = nullptr;
    std::size_t busyLength = 0;
    std::uint64_t working = 0;  // the serial of the region the helper is in, or 0
    bool helperStarted = false;
    bool populateRefused = false;  // the kernel does not know MADV_POPULATE_READ
};

// Created on first use and never destroyed: the helper thread waits on it until the process
// ends.
Maps& maps() {
    static Maps* const m = new Maps;
    return *m;
}

bool wanted(const Maps& m, dev_t device, ino_t inode) {
    return std::find(m.wanted.begin(), m.wanted.end(), FileId{device, inode}) != m.wanted.end();
}

// A region the helper still has to read in: its file is wanted and it is not read yet.
Region* nextRegion(Maps& m) {
    for (auto& r : m.regions) {
        if (!r.read && wanted(m, r.device, r.inode)) return &r;
    }
    return nullptr;
}

Region* regionOf(Maps& m, std::uint64_t serial) {
    for (auto& r : m.regions) {
        if (r.serial == serial) return &r;
    }
    return nullptr;
}

// Faults one piece in; false when the rest of the region cannot be read (a file that another
// program has cut short leaves pages beyond its end, which give EFAULT or EIO).
bool faultIn(Maps& m, const char* start, std::size_t length, bool refused) {
    void* address = const_cast<char*>(start);
#ifdef MADV_POPULATE_READ
    if (!refused) {
        if (::madvise(address, length, MADV_POPULATE_READ) == 0) return true;
        if (errno != EINVAL) return false;
        std::lock_guard lock(m.mutex);
        m.populateRefused = true;
    }
#else
    (void)m;
    (void)refused;
#endif
    // Only into the system's cache: a later fault then costs no read of the disk.
    return ::madvise(address, length, MADV_WILLNEED) == 0;
}

void helper() {
    Maps& m = maps();
    std::unique_lock lock(m.mutex);
    for (;;) {
        m.changed.wait(lock, [&] { return nextRegion(m) != nullptr; });
        Region* region = nextRegion(m);
        const std::uint64_t serial = region->serial;
        m.working = serial;
        std::size_t done = 0;
        bool readable = true;
        // Each piece begins only while its region is still mapped and its file still wanted;
        // an unmap removes the region first and then waits for the piece under way.
        while (region != nullptr && done < region->length && readable &&
               wanted(m, region->device, region->inode)) {
            const char* piece = region->start + done;
            const std::size_t length = std::min(Piece, region->length - done);
            m.busyStart = piece;
            m.busyLength = length;
            const bool refused = m.populateRefused;
            lock.unlock();
            readable = faultIn(m, piece, length, refused);
            lock.lock();
            done += length;
            m.busyStart = nullptr;
            m.busyLength = 0;
            m.changed.notify_all();
            region = regionOf(m, serial);
        }
        if (region != nullptr && (done >= region->length || !readable)) region->read = true;
        m.working = 0;
        m.changed.notify_all();
    }
}

void startHelper(Maps& m) {
    if (m.helperStarted) return;
    m.helperStarted = true;
    std::thread(helper).detach();
}

bool overlaps(const char* aStart, std::size_t aLength, const char* bStart, std::size_t bLength) {
    return aStart < bStart + bLength && bStart < aStart + aLength;
}

// Forgets the regions within [start, start + length) and waits until the helper has left
// them; the caller unmaps them then. Gives the identity of the region that began at `start`.
std::optional<FileId> release(void* address, std::size_t length) {
    Maps& m = maps();
    const char* start = static_cast<const char*>(address);
    std::unique_lock lock(m.mutex);
    std::optional<FileId> file;
    std::erase_if(m.regions, [&](const Region& r) {
        if (!overlaps(r.start, r.length, start, length)) return false;
        if (r.start == start) file = FileId{r.device, r.inode};
        return true;
    });
    m.changed.wait(lock, [&] {
        return m.busyStart == nullptr || !overlaps(m.busyStart, m.busyLength, start, length);
    });
    return file;
}

void remember(void* address, std::size_t length, FileId file) {
    Maps& m = maps();
    std::lock_guard lock(m.mutex);
    m.regions.push_back(
        Region{m.nextSerial++, static_cast<char*>(address), length, file.device, file.inode});
    if (wanted(m, file.device, file.inode)) {
        startHelper(m);
        m.changed.notify_all();
    }
}

// SQLite maps a database file for reading from its start, readable only; the shared memory
// of a write-ahead log is mapped writable and is left alone.
void* mapWatched(void* address, std::size_t length, int protection, int flags, int fd,
                 off_t offset) {
    void* mapped = realMap(address, length, protection, flags, fd, offset);
    struct stat st {};
    if (mapped != MAP_FAILED && protection == PROT_READ && offset == 0 && ::fstat(fd, &st) == 0) {
        remember(mapped, length, FileId{st.st_dev, st.st_ino});
    }
    return mapped;
}

int unmapWatched(void* address, std::size_t length) {
    release(address, length);
    return realUnmap(address, length);
}

// SQLite grows a map without MREMAP_FIXED; the region moves to where the kernel puts it.
void* remapWatched(void* address, std::size_t oldLength, std::size_t newLength, int flags, ...) {
    const auto file = release(address, oldLength);
    void* mapped = realRemap(address, oldLength, newLength, flags);
    if (mapped != MAP_FAILED && file) remember(mapped, newLength, *file);
    return mapped;
}

}  // namespace

void watchMaps() {
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_vfs* posix = sqlite3_vfs_find("unix");
        if (posix == nullptr || posix->iVersion < 3 || posix->xSetSystemCall == nullptr) return;
        auto map = reinterpret_cast<MapCall>(posix->xGetSystemCall(posix, "mmap"));
        auto unmap = reinterpret_cast<UnmapCall>(posix->xGetSystemCall(posix, "munmap"));
        auto remap = reinterpret_cast<RemapCall>(posix->xGetSystemCall(posix, "mremap"));
        if (map == nullptr || unmap == nullptr) return;
        // Unmapping is watched before mapping is, so that no region is ever remembered whose
        // unmap would go unseen.
        realUnmap = unmap;
        realMap = map;
        posix->xSetSystemCall(posix, "munmap", reinterpret_cast<sqlite3_syscall_ptr>(unmapWatched));
        if (remap != nullptr) {
            realRemap = remap;
            posix->xSetSystemCall(posix, "mremap",
                                  reinterpret_cast<sqlite3_syscall_ptr>(remapWatched));
        }
        posix->xSetSystemCall(posix, "mmap", reinterpret_cast<sqlite3_syscall_ptr>(mapWatched));
    });
}

void readAhead(dev_t device, ino_t inode) {
    Maps& m = maps();
    std::lock_guard lock(m.mutex);
    if (wanted(m, device, inode)) return;
    m.wanted.push_back(FileId{device, inode});
    startHelper(m);
    m.changed.notify_all();
}

void forgetReadAhead(dev_t device, ino_t inode) {
    Maps& m = maps();
    std::unique_lock lock(m.mutex);
    std::erase(m.wanted, FileId{device, inode});
    // A region read in no longer counts as read: wanted again, it is read in again.
    for (auto& r : m.regions) {
        if (r.device == device && r.inode == inode) r.read = false;
    }
}

bool waitForReadAhead(dev_t device, ino_t inode, int milliseconds) {
    Maps& m = maps();
    std::unique_lock lock(m.mutex);
    return m.changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] {
        if (!wanted(m, device, inode)) return true;
        for (const auto& r : m.regions) {
            if (r.device == device && r.inode == inode && (!r.read || m.working == r.serial))
                return false;
        }
        return true;
    });
}

}  // namespace velloran::storage
