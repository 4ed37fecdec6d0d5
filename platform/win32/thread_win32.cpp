// Threads through the runtime's _beginthreadex, so that the runtime's
// per-thread data is set up for code that uses it.
#include <windows.h>

#include <process.h>

#include "platform/win32/win32_thread.h"

HANDLE win32_thread::StartSuspended(Procedure procedure, void* argument, UINT stackSize, int priority)
{
    unsigned id = 0;
    HANDLE thread =
        reinterpret_cast<HANDLE>(_beginthreadex(nullptr, stackSize, procedure, argument, CREATE_SUSPENDED, &id));
    if (!thread) return nullptr;
    if (priority != THREAD_PRIORITY_NORMAL) SetThreadPriority(thread, priority);
    return thread;
}

DWORD win32_thread::Resume(HANDLE thread) { return ::ResumeThread(thread); }

DWORD win32_thread::Wait(HANDLE handle, DWORD milliseconds) { return ::WaitForSingleObject(handle, milliseconds); }

void win32_thread::Close(HANDLE handle) { CloseHandle(handle); }
