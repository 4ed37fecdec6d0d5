// What becomes of a copy's target: whether the commit put the new file in
// the place of an entry at its name or made a new name, and whether a copy
// would change the target at all.
#pragma once

#include "stage.h"
#include "wintypes.h"

namespace landing {

// After stage::Commit of `target` succeeded: TRUE when the file took
// the place of an entry at its name (a file, a link, a device written as it
// is), FALSE when the commit made a new name. Told by the step that put the
// file in place (a link of a new name, or a rename over the name).
BOOL Replaced(INT target);

// TRUE when the entry at `path` is a regular file, not a link, whose size
// and last-write time are what a copy from the open source `source` gives
// it (the source's last-write time; for a compressed source the expanded
// length its header records) and whose bytes are what the copy would
// write (a compressed source expanded as LZCopy expands it). The bytes are
// compared only where size and time match. Nothing is written; the source
// is read from its start, as LZCopy still reads it afterwards. Where *look
// holds no look at this name, the look taken is left there, for the
// stage::IsSourceFile and stage::Open of the same name that follow.
BOOL IsUnchanged(INT source, LPCSTR path, stage::HeldLook* look);
// The first half of that: a regular file of that size and time, without a
// look at its bytes.
BOOL HasSizeAndTime(INT source, LPCSTR path, stage::HeldLook* look);

}  // namespace landing
