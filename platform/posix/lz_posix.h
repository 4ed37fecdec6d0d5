// What the rest of the POSIX backend tells the LZ functions.
#pragma once

#include <sys/types.h>

namespace posix {

// A compressed source this large has its expansion written on a second
// thread while the decoder goes on, where the process may run two and no
// other expansion has that thread; below it, the thread's start would cost
// more than it saves.
constexpr off_t kBackgroundWriteFrom = 1024 * 1024;

// The current directory has moved: a source kept open by GetExpandedNameA,
// and a target looked at by stage::IsSourceFile, for the call on the same relative
// name that follows must go.
void ForgetProbed();

}  // namespace posix
