// Files in use by another process: tried again with growing pauses for up
// to the retry limit, counted from the first refusal, then left to the
// system's other ways round (in_use::PlaceStaged, in_use::PlaceDeleted).
#pragma once

#include <functional>

#include "platform/wintypes.h"

// /RETRY: the seconds a file in use is tried again for; 0 tries once.
constexpr unsigned kDefaultRetrySeconds = 10;
void SetRetrySeconds(unsigned seconds);
unsigned RetrySeconds();

// TRUE once attempt() succeeds. While it fails for a file in use
// (in_use::LastFailure), it is made again after pauses of 50 ms growing
// to 1 s, until the limit has passed. The first refusal is told with its
// reason, and so is a file found free after it; a failure keeps its reason.
BOOL RetryWhileInUse(LPCSTR path, const std::function<BOOL()>& attempt);
