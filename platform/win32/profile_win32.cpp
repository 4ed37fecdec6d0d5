// Profile files are KERNEL32's own.
#include <windows.h>

#include "platform/failure.h"
#include "platform/sys.h"

DWORD sys::GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultText, LPSTR buffer, DWORD size,
                                    LPCSTR fileName)
{
    return ::GetPrivateProfileStringA(section, key, defaultText, buffer, size, fileName);
}

BOOL sys::WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName)
{
    if (::WritePrivateProfileStringA(section, key, value, fileName)) return TRUE;
    failure::KeepLastSystemError();
    return FALSE;
}
