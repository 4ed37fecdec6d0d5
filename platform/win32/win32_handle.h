// Owners of KERNEL32 handles, for sources that include <windows.h>.
#pragma once

#include <windows.h>

#include "platform/unique_handle.h"

struct Win32HandleTraits {
    using Handle = HANDLE;
    static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
    // CreateFileA fails with INVALID_HANDLE_VALUE, most others with null.
    static bool IsValid(HANDLE handle) { return handle != INVALID_HANDLE_VALUE && handle != nullptr; }
    static bool Close(HANDLE handle) { return CloseHandle(handle) != FALSE; }
};

using Win32Handle = UniqueHandle<Win32HandleTraits>;
