// The programs' gate: message boxes and thread starts go to the backend.
#include "platform/afx_gate.h"

#include "platform/afx_backend.h"

int afx_gate::ShowMessageBox(LPCSTR caption, LPCSTR text, UINT type)
{
    return afx_backend::ShowMessageBox(caption, text, type);
}

CWinThread* afx_gate::BeginThread(AFX_THREADPROC proc, LPVOID param, int priority, UINT stackSize, DWORD createFlags)
{
    return afx_backend::BeginThread(proc, param, priority, stackSize, createFlags);
}
