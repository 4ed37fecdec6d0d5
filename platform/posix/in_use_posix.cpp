// POSIX replaces and deletes a file that is open, or a running program's
// image, by rename and unlink: no file is ever in use.
#include <errno.h>
#include <time.h>

#include "platform/in_use.h"
#include "platform/sys.h"

BOOL in_use::LastFailure() { return FALSE; }

in_use::Placement in_use::PlaceStaged(INT) { return Placement::notPlaced; }

in_use::Placement in_use::PlaceDeleted(LPCSTR) { return Placement::notPlaced; }

void sys::Sleep(DWORD milliseconds)
{
    timespec pause = {static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}
