/*
 * Runs one sync on a short-lived thread and joins it, passing result and errno back through
 * locals.
 */
#include "sync_aside.h"

#include <errno.h>
#include <unistd.h>

#include <system_error>
#include <thread>

#include "close_signals.h"
#include "system_calls.h"

namespace {

int SyncHere(int fd, posix::Sync what)
{
    return what == posix::Sync::data ? posix::calls::DataSync(fd) : fsync(fd);
}

}  // namespace

int posix::SyncAside(int fd, Sync what)
{
    int result = 0;
    int error = 0;
    try {
        // A new thread starts with its creator's signal mask.
        BlockedCloseSignals inherited;
        std::thread syncing([&] {
            result = SyncHere(fd, what);
            // errno is per thread, so it is carried over and set again after the join.
            error = errno;
        });
        syncing.join();
    } catch (const std::system_error&) {
        return SyncHere(fd, what);
    }
    errno = error;
    return result;
}
