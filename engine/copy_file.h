// One file copied through the LZ expansion functions: a compressed source
// lands expanded, any other unchanged; an existing target is replaced, a
// read-only one too.
#pragma once

#include "platform/wintypes.h"

struct CopiedAhead;

// TRUE when copied, or when the target is left as it is: source and target
// are one file, or the target already holds what the copy would give it
// (writes::IsUnchanged). Each is told as its change. FALSE once the reason
// has been shown and every handle closed. The source may be a bare name in
// the current directory; the
// target is a full path in a directory that exists. A copy made ahead for
// this target, when given, is committed in place of a copy where its
// commit succeeds; otherwise the file is copied as without it.
BOOL CopyOneFile(LPCSTR sourcePath, LPCSTR targetPath, CopiedAhead* ahead = nullptr);

// The common exit of a copy: shows the message, if any, then closes each
// handle that is open (0 or more).
void FinishCopy(LPCSTR message, INT source, INT target);

// Shows "Could not open source file" for a source refused before any open,
// with the reason the log gives.
void RefuseSource(LPCSTR sourcePath, LPCSTR reason);
