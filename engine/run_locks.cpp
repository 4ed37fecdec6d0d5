/*
 * Takes the set of locks a run needs, or none of them. Take first opens a lock for each directory,
 * then drops repeats and sorts by key, and only then begins to take them, moving each one taken
 * into m_locks, which the destructor empties. One deadline covers the whole set. The stop flag is
 * shared with other threads and is looked at only after an attempt to take a lock has failed.
 */
#include "run_locks.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>

#include "message.h"
#include "platform/run_lock.h"
#include "report.h"

namespace {

std::atomic<DWORD> g_waitSeconds{600};
std::atomic<bool> g_stopWaiting{false};

// The wait is cut into steps so that a stop is seen within one.
constexpr DWORD kStepMillis = 50;

using Clock = std::chrono::steady_clock;

// The time left of the whole set's wait, in milliseconds.
DWORD Remaining(Clock::time_point deadline)
{
    // Whole milliseconds, rounded towards zero: 0.7 ms left counts as 0. A passed deadline must
    // also give 0, since a negative count cast to DWORD would become a huge wait.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<DWORD>(left) : 0;
}

}  // namespace

void SetLockWait(DWORD seconds)
{
    g_waitSeconds = seconds;
    g_stopWaiting = false;
}

void StopWaitingForLocks() { g_stopWaiting = true; }

CRunLocks::~CRunLocks()
{
    // Released in the reverse order of their taking.
    while (!m_locks.empty()) m_locks.pop_back();
    g_stopWaiting = false;
}

LockResult CRunLocks::Take(const std::vector<CString>& directories)
{
    std::vector<std::pair<std::unique_ptr<locks::RunLock>, CString>> locks;
    for (const CString& directory : directories) {
        auto lock = std::make_unique<locks::RunLock>(directory);
        if (!lock->IsOpen()) {
            report::KeepSystemReason();
            ShowError(
                FormatMessageText("Could not lock %s for this run; nothing was done", static_cast<LPCSTR>(directory)));
            return LockResult::Unavailable;
        }
        auto same = [&](const auto& taken) { return taken.first->Key() == lock->Key(); };
        // Directories with the same key share one lock, under the first one's name in messages:
        // three directories with two keys leave two locks.
        if (std::none_of(locks.begin(), locks.end(), same)) locks.emplace_back(std::move(lock), directory);
    }
    std::sort(locks.begin(), locks.end(), [](const auto& a, const auto& b) { return a.first->Key() < b.first->Key(); });

    // Read once, so that the deadline and the messages agree even if SetLockWait is called during
    // the wait.
    DWORD seconds = g_waitSeconds;
    Clock::time_point start = Clock::now();
    Clock::time_point deadline = start + std::chrono::seconds(seconds);
    BOOL waited = FALSE;
    for (auto& [lock, directory] : locks) {
        // The first try does not wait, so free locks are taken without a log line. Later tries
        // wait a step or what is left, if less: with 30 ms left, 30 and not 50.
        while (!lock->Take(waited ? std::min(kStepMillis, Remaining(deadline)) : 0)) {
            if (!waited && seconds > 0) {
                waited = TRUE;
                report::Note("lock", CString("waiting for another run of ") + directory + " since " +
                                         report::LocalTime().c_str() + " (at most " + std::to_string(seconds).c_str() +
                                         " s)");
            }
            if (g_stopWaiting) {
                m_locks.clear();
                report::Note("lock", "closed while waiting; nothing done");
                return LockResult::Closed;
            }
            // With a wait of 0 seconds this ends the run's first failed try at once.
            if (Remaining(deadline) == 0) {
                m_locks.clear();
                ShowError(FormatMessageText("Another run of Wendrake is updating %s; nothing was done (waited %lu s)",
                                            static_cast<LPCSTR>(directory), static_cast<unsigned long>(seconds)));
                return LockResult::TimedOut;
            }
            waited = TRUE;
        }
        m_locks.push_back(std::move(lock));
    }
    if (waited) {
        double took = std::chrono::duration<double>(Clock::now() - start).count();
        char text[64];
        std::snprintf(text, sizeof text, "taken after %.1f s", took);
        report::Note("lock", text);
    }
    return LockResult::Taken;
}
