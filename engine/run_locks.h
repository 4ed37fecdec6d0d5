// The locks of one run: the installation directory and both Windows
// directories, so that two runs sharing any of them never work at once.
// They are taken in the order of their keys, whoever asks, so two runs
// never hold one each while waiting for the other's; the wait for the
// whole set is bounded (/WAIT) and ends when the program is closed.
#pragma once

#include <memory>
#include <vector>

#include "platform/cstring.h"
#include "platform/run_lock.h"

enum class LockResult { Taken, TimedOut, Closed, Unavailable };

// How long a run waits for locks that other runs hold, in seconds; 0 does
// not wait. Also forgets a stop asked for before.
void SetLockWait(DWORD seconds);
// Ends a wait for the locks (the program was asked to close); from any
// thread. Once the locks are held it has no effect on the run.
void StopWaitingForLocks();

class CRunLocks {
public:
    CRunLocks() = default;
    // Gives the locks back and forgets a stop asked for meanwhile.
    ~CRunLocks();
    CRunLocks(const CRunLocks&) = delete;
    CRunLocks& operator=(const CRunLocks&) = delete;

    // Takes the lock of every directory. A wait is logged as it begins and
    // ends; a wait that runs out and a lock that cannot be had are told in
    // a message box, a stop in the log. Anything but Taken holds nothing.
    LockResult Take(const std::vector<CString>& directories);

private:
    std::vector<std::unique_ptr<locks::RunLock>> m_locks;
};
