// The data files' memory maps read in ahead of use: SQLite's calls that map, remap and unmap a
// database file are watched, so that the pages of a map a file asked for can be faulted in on a
// helper thread while nobody reads yet, and the first reads after an open cost what later ones
// do. A map is never unmapped while the helper is inside it. For the keyed-file sources only.
#pragma once

#include <sys/types.h>

namespace velloran::storage {

// Watches the maps of database files that SQLite makes in this process. Called before the
// first connection opens; later calls do nothing.
void watchMaps();

// Reads the file's maps in on the helper thread, the one it has now and every one it gets
// later, until forgetReadAhead. Faulting a page in needs the kernel's MADV_POPULATE_READ; a
// kernel that refuses it gets the file read into the system's cache only (MADV_WILLNEED).
void readAhead(dev_t device, ino_t inode);
void forgetReadAhead(dev_t device, ino_t inode);

// Waits until the helper has no map of the file left to read in, at most `milliseconds`;
// whether it has none.
bool waitForReadAhead(dev_t device, ino_t inode, int milliseconds);

}  // namespace velloran::storage
