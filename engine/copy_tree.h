// A whole directory tree copied into an installed directory, compressed
// files (names ending in "_") landing under their expanded names.
#pragma once

#include "platform/wintypes.h"

// Set when a file copy inside a tree fails; every level then returns at
// once. Cleared only when the post-update sequence starts.
extern BOOL g_bAbort;

// Both directories are full paths without a trailing backslash. Nonzero
// keepExisting leaves files that exist in the target alone. Moves the
// current directory: a call that ends normally leaves it at the parent of
// sourceDir.
void CopyTree(LPCSTR sourceDir, LPCSTR targetDir, BOOL keepExisting);
