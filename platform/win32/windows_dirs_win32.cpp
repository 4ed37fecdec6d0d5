#include <windows.h>

#include "platform/sys.h"

UINT sys::GetWindowsDirectoryA(LPSTR buffer, UINT size) { return ::GetWindowsDirectoryA(buffer, size); }

UINT sys::GetSystemDirectoryA(LPSTR buffer, UINT size) { return ::GetSystemDirectoryA(buffer, size); }

std::vector<sys::UsageItem> sys::EnvironmentVariables() { return {}; }

std::vector<sys::UsageItem> sys::CloseSignals() { return {}; }
