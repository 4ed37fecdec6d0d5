// Texts of the program (paths, messages) for documents that take UTF-8.
#pragma once

#include <string>

#include "platform/wintypes.h"

namespace utf8 {

// The text as UTF-8: Win32 converts from the ANSI code page; POSIX names are
// bytes and are taken as they are.
std::string FromSystemText(LPCSTR text);

}  // namespace utf8
