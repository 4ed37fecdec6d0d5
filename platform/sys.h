// The Win32 and C runtime functions the update engine and the framework
// call, and their POSIX twins: profile files, the Windows directories, the
// current directory, file deletion, the LZ expansion functions, the runtime
// library's file functions, threads and window messages. Operations of our
// own live in headers of their own (stage.h, files.h, in_use.h, ...).
//
// Paths are 8-bit texts in the engine's Windows form (backslashes); each
// backend turns them into what its file system takes. Results follow the
// Win32 and C runtime functions of the same names.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "wintypes.h"

// As <windows.h> declares it.
struct HWND__;
typedef HWND__* HWND;

#ifndef _S_IWRITE
#define _S_IWRITE 0x0080
#endif
#ifndef _A_SUBDIR
#define _A_SUBDIR 0x10
#endif
// MinGW's io.h turns these names into macros for its 64-bit-time forms,
// which would rename the functions below wherever io.h came first.
#undef _findfirst
#undef _findnext

namespace sys {

// Profile files. A bare file name (no separator) names a file in the Windows
// directory. A null key lists the section's key names. A write that
// changes the file replaces it in one step with a file staged beside it; a
// link at the name is replaced, never written through.
DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultText, LPSTR buffer, DWORD size,
                               LPCSTR fileName);
BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName);

// Full paths without a trailing separator; the length, or the size needed
// when the buffer is too small.
UINT GetWindowsDirectoryA(LPSTR buffer, UINT size);
UINT GetSystemDirectoryA(LPSTR buffer, UINT size);

BOOL SetCurrentDirectoryA(LPCSTR path);
DWORD GetCurrentProcessId();
// The broken-down local and UTC forms of a time into the caller's `result`;
// 0 when converted. Unlike std::localtime and std::gmtime, which hand out
// one buffer the process shares, these may be called from any thread.
int localtime_s(std::tm* result, const std::time_t* time);
int gmtime_s(std::tm* result, const std::time_t* time);
BOOL DeleteFileA(LPCSTR path);

// ASCII letters compare without regard to case; 0 when equal.
int _mbsicmp(LPCSTR first, LPCSTR second);

// LZ expansion. A handle is 0 or more, an error a negative LZERROR_ code.
// An open with OF_CREATE creates or empties the file named and never turns
// to its twin name (lz_common.h), as LZ32 can.
INT LZOpenFileA(LPSTR fileName, LPOFSTRUCT openInfo, WORD style);
LONG LZCopy(INT source, INT target);
void LZClose(INT handle);
// 1 and the name a compressed file's header records (the name itself for a
// plain file); -1 when the file cannot be opened, leaving `expanded` alone.
INT GetExpandedNameA(LPSTR fileName, LPSTR expanded);

// The calling thread paused.
void Sleep(DWORD milliseconds);

int _access(const char* path, int mode);
int _mkdir(const char* path);
int _chmod(const char* path, int mode);

// Directory enumeration of the current directory's entries matching a
// pattern, "." and ".." included. An entry whose name cannot be handed over
// exactly (Win32: one the ANSI code page has no exact form for) or that
// holds a path separator or a drive colon comes with `refused` saying why
// and how the file system spells the name; `name` is then only for
// showing, as the code page shows it, and names no file.
struct FindData {
    unsigned attrib;
    char name[260];
    std::string refused;
};
std::intptr_t _findfirst(const char* pattern, FindData* entry);
int _findnext(std::intptr_t handle, FindData* entry);
int _findclose(std::intptr_t handle);

// Threads and window messages, for the framework and its tests.
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
DWORD ResumeThread(HANDLE thread);
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// Sleeps until one of the threads has ended (WAIT_OBJECT_0 + its index), a
// message of wakeMask has reached the calling thread's queue since it last
// looked (WAIT_OBJECT_0 + count), or the time has passed (WAIT_TIMEOUT).
// The POSIX backend waits on one thread handle and any posted message.
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                                DWORD wakeMask);

}  // namespace sys
