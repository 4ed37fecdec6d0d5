// Files in use. On Windows a file that another process holds open without
// the sharing a replacement needs, a running program's image and a loaded
// library cannot be replaced or deleted while that lasts; POSIX replaces
// and deletes open files, so there no file is ever in use.
#pragma once

#include "platform/wintypes.h"

namespace in_use {

// TRUE when this thread's last failed stage::Commit or sys::DeleteFileA
// failed because the file was in use: the same call may succeed later. A
// commit so refused keeps its staged file for that call or for PlaceStaged.
BOOL LastFailure();
// Where a file in use was put.
enum class Placement {
    movedAside,  // the old file renamed aside, under a unique dot name in its
                 // folder, and deleted at restart or by a later run that
                 // finds it free; the new one (if any) under the name
    atRestart,   // the change scheduled for the next restart
    notOpened,   // neither could be done; the target could not be opened for writing
    notPlaced,   // neither could be done
};
// A staged target whose commit was refused as in use: moved aside, else
// the staged file kept under a unique dot name in the target's folder and
// scheduled to replace the target at restart. Where neither works the
// staged file is removed and the reason of the refusal kept.
Placement PlaceStaged(INT target);
// A file whose deletion was refused as in use: moved aside, else scheduled
// for deletion at restart under its name; notPlaced, the reason of the
// refusal kept, where neither works.
Placement PlaceDeleted(LPCSTR path);

}  // namespace in_use
