/*
 * Repeats an attempt that fails because a file is in use, until it succeeds, fails for another
 * reason or runs out of time. The limit is shared and atomic, and each call reads it once, so a
 * later change leaves a running wait alone.
 */
#include "in_use.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>

#include "platform/failure.h"
#include "platform/in_use.h"
#include "platform/sys.h"
#include "report.h"

namespace {

std::atomic<unsigned> g_retrySeconds{kDefaultRetrySeconds};

constexpr long long kFirstPauseMs = 50;
constexpr long long kLongestPauseMs = 1000;

}  // namespace

void SetRetrySeconds(unsigned seconds) { g_retrySeconds = seconds; }

unsigned RetrySeconds() { return g_retrySeconds; }

BOOL RetryWhileInUse(LPCSTR path, const std::function<BOOL()>& attempt)
{
    if (attempt()) return TRUE;
    if (!in_use::LastFailure()) return FALSE;
    using Clock = std::chrono::steady_clock;
    const unsigned limit = RetrySeconds();
    char what[64] = "";
    if (limit > 0) std::snprintf(what, sizeof what, "trying again for up to %u s", limit);
    report::InUse(path, what, failure::LastReason().c_str());

    const Clock::time_point first = Clock::now();
    const Clock::time_point end = first + std::chrono::seconds(limit);
    // Pauses run 50, 100, 200, 400, 800, then 1000 ms.
    for (long long pause = kFirstPauseMs;; pause = std::min(pause * 2, kLongestPauseMs)) {
        long long left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        // With a limit of 0 this ends the call after the single attempt above.
        if (left <= 0) return FALSE;
        // The last pause is cut to the time left, so one more attempt falls at the limit.
        sys::Sleep(static_cast<DWORD>(std::min(pause, left)));
        if (attempt()) {
            double waited = std::chrono::duration<double>(Clock::now() - first).count();
            std::snprintf(what, sizeof what, "free after %.1f s", waited);
            report::InUse(path, what, "");
            return TRUE;
        }
        if (!in_use::LastFailure()) return FALSE;
    }
}
