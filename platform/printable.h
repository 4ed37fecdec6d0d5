// Text from outside (file names, profile values) made safe to show on a
// terminal or to write into a log line.
#pragma once

#include <string>

#include "wintypes.h"

// The text with each line break (CR, LF) shown as a blank and every other
// control character (codes 0 to 31 and 127) as \xNN, so that it is one line
// and no byte of it can steer a terminal. Other bytes stay as they are.
std::string PrintableText(LPCSTR text);
