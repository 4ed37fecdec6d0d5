// What each backend provides to afx_common.cpp.
#pragma once

#include "afx.h"

namespace afx_backend {

// Carries out boxes, console text and thread starts on one platform; boxes and threads arrive
// through afx_gate, the rest straight from the Afx functions.
int ShowMessageBox(LPCSTR caption, LPCSTR text, UINT type);
void ShowQuietMessage(LPCSTR caption, LPCSTR text);
void ShowText(LPCSTR consoleText, LPCSTR boxText);
void ShowStartHint(LPCSTR consoleText);
BOOL PlanLinesShown();
void ShowPlanLine(LPCSTR line);
CWinThread* BeginThread(AFX_THREADPROC proc, LPVOID param, int priority, UINT stackSize, DWORD createFlags);

}  // namespace afx_backend
