// The directory the process started in, which relative paths of the
// command line resolve against whatever the current directory is later.
#pragma once

#include <string>

#include "platform/wintypes.h"

namespace startdir {

// Recorded by the entry point before anything can move the current
// directory (else at the first call).
void Record();
LPCSTR Path();

// path as it resolves in the start directory, so that it no longer moves
// with the current directory: a relative one joined to that directory. On
// Windows "\x" takes the start directory's drive and "C:x" the start
// directory when that is on C:, else drive C:'s own current directory. A
// full path, and "", as given. Where the system cannot tell the start
// directory (POSIX: removed, or below one that cannot be read), a relative
// path gives "".
std::string Resolve(LPCSTR path);

// TRUE for a path that does not name a place by itself ("x", ".\x"), which
// then resolves against the current directory.
BOOL IsRelative(LPCSTR path);

}  // namespace startdir
