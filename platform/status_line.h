// One status line at the foot of a terminal.
#pragma once

#include "platform/wintypes.h"

namespace status_line {

// The columns the line may use now, 0 when standard error is no terminal or
// TERM is unset or "dumb" (on Windows always 0). Draw replaces the line
// shown, "" erases it; a message written to standard error meanwhile
// erases it first.
int Width();
void Draw(LPCSTR text);

}  // namespace status_line
