// Temporary: stands in until lz_win32.cpp lands.
#include <windows.h>
#include "platform/sys.h"
INT sys::LZOpenFileA(LPSTR, LPOFSTRUCT, WORD) { return LZERROR_BADINHANDLE; }
LONG sys::LZCopy(INT, INT) { return LZERROR_READ; }
void sys::LZClose(INT) {}
INT sys::GetExpandedNameA(LPSTR, LPSTR) { return -1; }
