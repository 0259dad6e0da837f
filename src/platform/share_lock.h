// Sharing modes between openers of one file, honoured across processes with advisory locks.
// An open mode byte combines an access (low nibble) and what other openers are denied (high).
#pragma once

#include <cstdint>

#include "platform/error.h"

namespace velloran {

// Open-mode bytes as callers pass them.
namespace open_mode {
inline constexpr std::uint8_t ReadOnly = 0x00;
inline constexpr std::uint8_t WriteOnly = 0x01;
inline constexpr std::uint8_t ReadWrite = 0x02;
inline constexpr std::uint8_t DenyAll = 0x10;
inline constexpr std::uint8_t DenyWrite = 0x20;
inline constexpr std::uint8_t DenyRead = 0x30;
inline constexpr std::uint8_t DenyNone = 0x40;
inline constexpr std::uint8_t Default = ReadWrite | DenyWrite;  // 0x22
}  // namespace open_mode

bool modeReads(std::uint8_t mode);
bool modeWrites(std::uint8_t mode);

// Holds the sharing marks of one opener on one file. The marks are open-file-description locks
// on bytes far beyond any data, so they neither touch the file's content nor the locks a
// database engine takes on it, and they are released when the descriptor is closed.
class ShareLock {
public:
    ShareLock() = default;
    ShareLock(const ShareLock&) = delete;
    ShareLock& operator=(const ShareLock&) = delete;
    ~ShareLock() { release(); }

    // How long an attempt waits for the whole-file lock that makes its check and marking one
    // step. This system's openers hold that lock only for the step; a longer hold is another
    // program's, which may keep it for good.
    enum class Patience {
        Bounded,    // about a second, then the attempt is refused
        Unbounded,  // for as long as the other program holds it
    };
    // Takes the marks for `mode` on the open descriptor `fd` (which must stay open while they
    // are held). Returns 0, or 32 when another opener's access or denial conflicts with it, or
    // when another program holds the file's whole-file lock longer than the patience allows.
    ErrorCode acquire(int fd, std::uint8_t mode, Patience patience = Patience::Bounded);
    // Like acquire, but waits up to `seconds` for a conflicting opener to go away.
    ErrorCode acquireWaiting(int fd, std::uint8_t mode, int seconds);
    void release();
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;  // the descriptor the marks are on; -1 while none are held
};

}  // namespace velloran
