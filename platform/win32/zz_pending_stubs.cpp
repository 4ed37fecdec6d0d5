// Temporary, not committed: stands in until lz_win32.cpp and profile_win32.cpp land.
#include <windows.h>
#include <cstring>
#include "platform/sys.h"
INT sys::LZOpenFileA(LPSTR, LPOFSTRUCT, WORD) { return LZERROR_BADINHANDLE; }
LONG sys::LZCopy(INT, INT) { return LZERROR_READ; }
void sys::LZClose(INT) {}
INT sys::GetExpandedNameA(LPSTR, LPSTR) { return -1; }
DWORD sys::GetPrivateProfileStringA(LPCSTR, LPCSTR, LPCSTR d, LPSTR b, DWORD n, LPCSTR)
{ if (!n) return 0; std::strncpy(b, d ? d : "", n - 1); b[n - 1] = 0; return (DWORD)std::strlen(b); }
BOOL sys::WritePrivateProfileStringA(LPCSTR, LPCSTR, LPCSTR, LPCSTR) { return FALSE; }
