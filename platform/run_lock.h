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
//
// A shared lock (a dry run's) makes no directory and keeps out no other
// shared one, only a run that writes. POSIX: a shared flock. Win32 named
// mutexes have no shared form: Take waits as for the mutex, then lets it
// go at once, so that the plan begins after a writing run has ended and
// holds back none that starts later.
class RunLock {
public:
    // Opens the lock of directory; nothing is taken yet.
    explicit RunLock(LPCSTR directory, BOOL shared = FALSE);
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
    // POSIX: TRUE when the constructor made the directory (shared: when it
    // is missing, for a lock that writes would make it); Win32 makes none.
    BOOL MadeDirectory() const { return m_made; }

private:
    std::intptr_t m_handle;
    std::string m_key;
    BOOL m_held = FALSE;
    BOOL m_shared = FALSE;
    BOOL m_made = FALSE;
};

}  // namespace locks
