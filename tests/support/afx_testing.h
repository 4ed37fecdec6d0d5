// Seams for tests of the code above the platform layer. Only the tests
// link them: they stand in for the programs' gate (platform/afx_gate.h).
#pragma once

#include "platform/wintypes.h"

class CWinThread;

namespace afx_testing {

// While set, message boxes go to the sink instead of the user.
typedef void (*MessageBoxSink)(LPCSTR text, UINT type);
void SetMessageBoxSink(MessageBoxSink sink);

enum class ThreadStartFault { None, Throw, ReturnNull };
// Makes every following AfxBeginThread fail in the given way.
void SetThreadStartFault(ThreadStartFault fault);

// The object of the thread that the last AfxBeginThread started, or null;
// valid as long as that object is.
CWinThread* LastStartedThread();

}  // namespace afx_testing
