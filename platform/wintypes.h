// The Win32 vocabulary for the portable code. The typedefs are those of the
// Windows headers; a Win32 backend source includes <windows.h> before any
// platform header, and the guarded definitions below then stand aside.
#pragma once

#include <cstddef>
#include <cstdint>

typedef int BOOL;
typedef int INT;
typedef unsigned int UINT;
typedef unsigned long DWORD;
typedef long LONG;
typedef unsigned short WORD;
typedef unsigned char BYTE;
typedef char CHAR;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* LPVOID;
typedef void* HANDLE;
typedef std::uintptr_t WPARAM;
typedef std::intptr_t LPARAM;
typedef std::intptr_t LRESULT;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#ifndef WM_USER
#define WM_CREATE 0x0001
#define WM_CLOSE 0x0010
#define WM_USER 0x0400
#define MB_ICONERROR 0x00000010L
#define SW_SHOWMINNOACTIVE 7
#define CREATE_SUSPENDED 0x00000004
#define THREAD_PRIORITY_NORMAL 0
#define WAIT_OBJECT_0 0x00000000L
#define WAIT_TIMEOUT 258L
#define WAIT_FAILED 0xFFFFFFFF
#define INFINITE 0xFFFFFFFF
#define WS_OVERLAPPEDWINDOW 0x00CF0000L
#define QS_ALLINPUT 0x04FF
#endif

#ifndef OFS_MAXPATHNAME
#define OFS_MAXPATHNAME 128
#define OF_READ 0x0000
#define OF_READWRITE 0x0002
#define OF_CREATE 0x1000
typedef struct _OFSTRUCT {
    BYTE cBytes;
    BYTE fFixedDisk;
    WORD nErrCode;
    WORD Reserved1;
    WORD Reserved2;
    CHAR szPathName[OFS_MAXPATHNAME];
} OFSTRUCT, *LPOFSTRUCT;
#endif

#ifndef LZERROR_READ
#define LZERROR_BADINHANDLE (-1)
#define LZERROR_BADOUTHANDLE (-2)
#define LZERROR_READ (-3)
#define LZERROR_WRITE (-4)
#define LZERROR_GLOBALLOC (-5)
#define LZERROR_GLOBLOCK (-6)
#define LZERROR_BADVALUE (-7)
#define LZERROR_UNKNOWNALG (-8)
#endif

// The class library's frame style bit; no system header has it.
#define FWS_ADDTOTITLE 0x00008000L
