// How many helper threads a tree copy may make its copies ahead with: as
// many as the processors and the open-file limit allow, or as
// WENDRAKE_COPY_THREADS says.
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>

#include "platform/stage.h"

namespace {

// The helpers the open-file limit leaves room for: the update's own thread
// keeps the first descriptors for itself, and each helper may hold its
// share of the copies read ahead, the handles it closes for the update's
// thread, its source, its staged file and its directories.
long HelpersWithinFileLimit()
{
    constexpr long kKeptForTheUpdate = 64;
    constexpr long kPerHelper = 24;
    struct rlimit files;
    if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) return 64;
    return std::max(0L, (static_cast<long>(files.rlim_cur) - kKeptForTheUpdate) / kPerHelper);
}

}  // namespace

unsigned stage::AheadThreads()
{
    constexpr long kMostThreads = 4;
    long count = -1;
    if (const char* given = std::getenv("WENDRAKE_COPY_THREADS")) {
        char* end = nullptr;
        long asked = std::strtol(given, &end, 10);
        if (end != given && *end == '\0' && asked >= 0) count = std::min(asked, 64L);
    }
    if (count < 0) {
        cpu_set_t cpus;
        long processors = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
        count = std::clamp(processors - 1, 0L, kMostThreads);
    }
    return static_cast<unsigned>(std::min(count, HelpersWithinFileLimit()));
}
