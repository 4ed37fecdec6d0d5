// Placeholder until the profile files land.
#include <cstring>

#include "platform/sys.h"

DWORD sys::GetPrivateProfileStringA(LPCSTR, LPCSTR, LPCSTR defaultText, LPSTR buffer, DWORD size, LPCSTR)
{
    if (size == 0) return 0;
    std::strncpy(buffer, defaultText ? defaultText : "", size - 1);
    buffer[size - 1] = 0;
    return static_cast<DWORD>(std::strlen(buffer));
}

BOOL sys::WritePrivateProfileStringA(LPCSTR, LPCSTR, LPCSTR, LPCSTR) { return FALSE; }
