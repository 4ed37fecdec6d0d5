// What the rest of the POSIX backend tells the LZ functions.
#pragma once

namespace posix {

// The current directory has moved: a source kept open by GetExpandedNameA,
// and a target looked at by LZIsSameFile, for the call on the same relative
// name that follows must go.
void ForgetProbed();

}  // namespace posix
