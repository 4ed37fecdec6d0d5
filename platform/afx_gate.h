// The two places where the framework meets the user and the scheduler:
// every message box and every thread start passes here. The programs link
// platform/gate/afx_gate.cpp, straight through to the backend; the unit
// tests link tests/support/afx_testing.cpp in its place, which can divert
// both, so the program users run holds no test hook.
#pragma once

#include "afx.h"

namespace afx_gate {

int ShowMessageBox(LPCSTR caption, LPCSTR text, UINT type);
CWinThread* BeginThread(AFX_THREADPROC proc, LPVOID param, int priority, UINT stackSize, DWORD createFlags);

}  // namespace afx_gate
