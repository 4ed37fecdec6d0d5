// What the rest of the POSIX backend tells the LZ functions.
#pragma once

namespace posix {

// The current directory has moved: a source kept open by GetExpandedNameA
// for the open of the same relative name that follows must go.
void ForgetProbedSource();

}  // namespace posix
