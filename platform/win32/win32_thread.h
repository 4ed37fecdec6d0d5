// KERNEL32 and runtime thread functions behind plain types, for sources
// that must never see <windows.h>.
#pragma once

#include "platform/wintypes.h"

namespace win32_thread {

typedef unsigned(__stdcall* Procedure)(void* argument);

// A new thread, suspended, that will run procedure(argument); null when
// it cannot be started.
HANDLE StartSuspended(Procedure procedure, void* argument, UINT stackSize, int priority);

DWORD Resume(HANDLE thread);
DWORD Wait(HANDLE handle, DWORD milliseconds);
void Close(HANDLE handle);

}  // namespace win32_thread
