// Whether a file already holds what a copy would write into it: the bytes
// of two readers compared to the end of both, or a compressed stream's
// expansion compared with a file as it is expanded, in blocks, so that
// memory stays the same whatever the size.
#pragma once

#include "szdd.h"

namespace same_content {

// True when `expected` and `actual` give the same bytes and end together.
bool SameBytes(szdd::Reader& expected, szdd::Reader& actual);

// True when the LZSS stream `stream` (what follows an SZDD header) expands
// to exactly the bytes of `actual`, and expands without a failure.
bool ExpandsTo(szdd::Reader& stream, szdd::Reader& actual);

}  // namespace same_content
