// A Windows program has no terminal of its own for a status line.
#include "platform/status_line.h"

int status_line::Width() { return 0; }

void status_line::Draw(LPCSTR) {}
