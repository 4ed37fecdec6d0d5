// The runtime library's file functions and the file services of KERNEL32.
#include <windows.h>

#include <direct.h>
#include <io.h>
#include <mbstring.h>
#include <sys/stat.h>

#include <string>

#include "platform/failure.h"
#include "platform/sys.h"
#include "win32_handle.h"

namespace {

// A runtime function's result (0 for success), and a KERNEL32 function's
// (FALSE for failure); a failure keeps the reason the system gave.
int RuntimeResult(int result)
{
    if (result != 0) failure::KeepLastSystemError();
    return result;
}

BOOL SystemResult(BOOL result)
{
    if (!result) failure::KeepLastSystemError();
    return result;
}

}  // namespace

int sys::_access(const char* path, int mode) { return ::_access(path, mode); }

int sys::_mkdir(const char* path) { return RuntimeResult(::_mkdir(path)); }

int sys::_chmod(const char* path, int mode) { return RuntimeResult(::_chmod(path, mode)); }

BOOL sys::SetCurrentDirectoryA(LPCSTR path) { return SystemResult(::SetCurrentDirectoryA(path)); }

BOOL sys::DeleteFileA(LPCSTR path) { return SystemResult(::DeleteFileA(path)); }

int sys::_mbsicmp(LPCSTR first, LPCSTR second)
{
    return ::_mbsicmp(reinterpret_cast<const unsigned char*>(first), reinterpret_cast<const unsigned char*>(second));
}

namespace {

std::string g_startDirectory;

bool IsSeparator(char ch) { return ch == '\\' || ch == '/'; }

bool IsDriveLetter(char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); }

// Opens for no access at all, so that files in use, read-only files and
// directories can be asked who they are.
HANDLE OpenForIdentity(LPCSTR path)
{
    return CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool IdentityOf(LPCSTR path, BY_HANDLE_FILE_INFORMATION* info)
{
    Win32Handle file(OpenForIdentity(path));
    return file.Valid() && GetFileInformationByHandle(file.Get(), info);
}

}  // namespace

void sys::RecordStartDirectory()
{
    char buffer[MAX_PATH];
    DWORD length = GetCurrentDirectoryA(sizeof buffer, buffer);
    g_startDirectory = length > 0 && length < sizeof buffer ? std::string(buffer, length) : std::string();
}

LPCSTR sys::GetStartDirectory() { return g_startDirectory.c_str(); }

// "\x", "\\server\x" and "C:\x" name a place by themselves. "C:x" does
// too, as far as joining goes: it is kept as it is, for prefixing it
// with a directory would make an invalid name.
BOOL sys::IsRelativePath(LPCSTR path)
{
    if (!path || !*path) return FALSE;
    if (IsSeparator(path[0])) return FALSE;
    return !(IsDriveLetter(path[0]) && path[1] == ':');
}

BOOL sys::GetFileIdentity(LPCSTR path, FileIdentity* identity)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!IdentityOf(path, &info)) return FALSE;
    *identity = {info.dwVolumeSerialNumber,
                 static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
    return TRUE;
}

BOOL sys::IsSameFile(LPCSTR first, LPCSTR second)
{
    FileIdentity a;
    FileIdentity b;
    // The second first: a copy's target is often missing, and then one
    // look is enough.
    return GetFileIdentity(second, &b) && GetFileIdentity(first, &a) && a == b;
}
