// A log file that lines are appended to.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/wintypes.h"

namespace appendfile {

// A log file opened for appending, created when missing; never through a
// symbolic link, and only when it is a regular file; -1 when it cannot be.
// Each Write goes to the end of the file in one write, so lines of two
// writers never mix.
std::intptr_t Open(LPCSTR path);
BOOL Write(std::intptr_t file, const char* data, std::size_t size);
void Close(std::intptr_t file);

}  // namespace appendfile
