// A Windows program has no terminal of its own for a status line.
#include "platform/sys.h"

int sys::StatusLineWidth() { return 0; }

void sys::DrawStatusLine(LPCSTR) {}
