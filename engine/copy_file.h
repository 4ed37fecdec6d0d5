// One file copied through the LZ expansion functions: a compressed source
// lands expanded, any other unchanged; an existing target is replaced, a
// read-only one too.
#pragma once

#include "platform/wintypes.h"

// TRUE when copied, or when source and target are one file, which is then
// left as it is. FALSE once the reason has been shown and every handle
// closed. The source may be a bare name in the current directory; the
// target is a full path in a directory that exists.
BOOL CopyOneFile(LPCSTR sourcePath, LPCSTR targetPath);

// The common exit of a copy: shows the message, if any, then closes each
// handle that is open (0 or more).
void FinishCopy(LPCSTR message, INT source, INT target);
