/*
 * Passes the directory queries straight to the Windows functions of the same names; both usage
 * lists are empty on this platform.
 */
#include <windows.h>

#include "platform/sys.h"
#include "platform/usage.h"

UINT sys::GetWindowsDirectoryA(LPSTR buffer, UINT size) { return ::GetWindowsDirectoryA(buffer, size); }

UINT sys::GetSystemDirectoryA(LPSTR buffer, UINT size) { return ::GetSystemDirectoryA(buffer, size); }

std::vector<usage::Item> usage::EnvironmentVariables() { return {}; }

std::vector<usage::Item> usage::CloseSignals() { return {}; }
