// The lock a run holds on one directory.
#pragma once

#include <cstdint>
#include <string>

#include "platform/wintypes.h"

namespace locks {

// The lock a run holds on one directory (the installation, a Windows
// directory) for its whole work, so that two runs sharing a directory never
// work at once. The system releases it when the process ends, also when it
// is killed. POSIX: flock on the directory itself, so no file is added; a
// directory that does not exist yet is made first where its parent exists,
// else locked through the nearest one above it that does. Win32: a named
// mutex of the directory's full path. Used by one thread.
class RunLock {
public:
    // Opens the lock of directory; nothing is taken yet.
    explicit RunLock(LPCSTR directory);
    ~RunLock();
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

    // FALSE when the lock cannot be had at all; the reason is then
    // failure::LastReason's, as the constructor left it.
    BOOL IsOpen() const;
    // Equal for two directories that share one lock. Locks are taken in the
    // order of their keys, so that two runs never wait for each other.
    const std::string& Key() const { return m_key; }
    // Takes the lock, waiting at most milliseconds for its holder; TRUE
    // once it is held (until the object ends).
    BOOL Take(DWORD milliseconds);

private:
    std::intptr_t m_handle;
    std::string m_key;
    BOOL m_held = FALSE;
};

}  // namespace locks
