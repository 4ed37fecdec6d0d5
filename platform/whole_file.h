// Files written whole, such as a run's report: the file at a path becomes
// the new content in one step, or stays as it was.
#pragma once

#include <cstddef>

#include "platform/wintypes.h"

namespace wholefile {

// Writes data as a new file beside path and renames it over path, so that
// path is at every moment its old file, or none, or the whole new content,
// also after a kill or on a full disk. A link at path is replaced, never
// followed; a file there keeps its owner and mode (POSIX), its kept
// attributes are not carried (Win32). FALSE with the reason kept
// (failure::LastReason) when it cannot be written; the temporary is then
// gone.
BOOL Replace(LPCSTR path, const char* data, std::size_t size);

}  // namespace wholefile
