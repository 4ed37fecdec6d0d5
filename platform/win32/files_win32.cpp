// The runtime library's file functions and the file services of KERNEL32.
#include <windows.h>

#include <direct.h>
#include <io.h>
#include <mbstring.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "platform/failure.h"
#include "platform/files.h"
#include "platform/start_directory.h"
#include "platform/sys.h"
#include "platform/target_directory.h"
#include "platform/would.h"
#include "platform/win32/dot_name_win32.h"
#include "platform/win32/accounts_win32.h"
#include "platform/win32/file_identity_win32.h"
#include "platform/win32/in_use_win32.h"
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

namespace {

// The path in the form the wide functions take past MAX_PATH ("\\?\C:\...",
// "\\?\UNC\server\..."); empty where it cannot be made full.
std::wstring LongPathForm(const char* path)
{
    int count = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
    if (count <= 0) return std::wstring();
    std::wstring given(static_cast<std::size_t>(count), L'\0');
    if (MultiByteToWideChar(CP_ACP, 0, path, -1, &given[0], count) == 0) return std::wstring();
    DWORD size = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
    if (size == 0) return std::wstring();
    std::wstring full(size, L'\0');
    DWORD length = GetFullPathNameW(given.c_str(), size, &full[0], nullptr);
    if (length == 0 || length >= size) return std::wstring();
    full.resize(length);
    if (full.compare(0, 4, L"\\\\?\\") == 0) return full;
    if (full.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

}  // namespace

// The runtime's _access sees no further than MAX_PATH; a longer path is
// asked for in its long form, so that a tree past the length limit is seen
// to be there.
int sys::_access(const char* path, int mode)
{
    int result = ::_access(path, mode);
    if (result == 0 || mode != 0 || std::strlen(path) < MAX_PATH) return result;
    std::wstring longForm = LongPathForm(path);
    return !longForm.empty() && GetFileAttributesW(longForm.c_str()) != INVALID_FILE_ATTRIBUTES ? 0 : result;
}

int sys::_mkdir(const char* path) { return RuntimeResult(::_mkdir(path)); }

// Only an administrator (or Developer Mode) makes symbolic links, but any
// account that may write a directory can make a junction in it: a link is
// trusted where its owner is the system's or the running account's.
BOOL files::IsTrustedTargetDirectory(LPCSTR path)
{
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return TRUE;
    Win32Handle link(CreateFileA(path, READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!link.Valid()) {
        failure::KeepLastSystemError();
        return FALSE;
    }
    return win32_accounts::HasTrustedOwner(link.Get(), "a link owned by ") ? TRUE : FALSE;
}

int sys::_chmod(const char* path, int mode) { return RuntimeResult(::_chmod(path, mode)); }

namespace {

// The folder a path names its entry in is there.
BOOL FolderIsThere(LPCSTR path)
{
    std::string folder = win32_dot_names::FolderOf(path);
    DWORD attributes = GetFileAttributesA(folder.empty() ? "." : folder.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

// The runtime changes the attributes of any file that is there.
int would::MakeWritable(LPCSTR path)
{
    return GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES ? RuntimeResult(-1) : 0;
}

BOOL would::FindOrMakeDirectory(LPCSTR path, BOOL* made)
{
    *made = FALSE;
    if (sys::_access(path, 0) == 0) return files::IsTrustedTargetDirectory(path);
    if (!FolderIsThere(path)) {
        failure::KeepSystemError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    return *made = TRUE;
}

// As DeleteFileA refuses: a file that is not there, a directory, a
// read-only file.
BOOL would::Delete(LPCSTR path)
{
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return SystemResult(FALSE);
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY))) {
        failure::KeepSystemError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}

DWORD sys::GetCurrentProcessId() { return ::GetCurrentProcessId(); }

int sys::localtime_s(std::tm* result, const std::time_t* time) { return ::localtime_s(result, time); }

int sys::gmtime_s(std::tm* result, const std::time_t* time) { return ::gmtime_s(result, time); }

BOOL files::IsDirectory(LPCSTR path)
{
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return SystemResult(FALSE);
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return TRUE;
    failure::KeepSystemError(ERROR_DIRECTORY);
    return FALSE;
}

BOOL sys::SetCurrentDirectoryA(LPCSTR path) { return SystemResult(::SetCurrentDirectoryA(path)); }

// Files moved aside in the folder go first, where they are free.
BOOL sys::DeleteFileA(LPCSTR path)
{
    win32_in_use::DeleteMovedAside(path);
    if (::DeleteFileA(path)) return TRUE;
    DWORD error = GetLastError();
    failure::KeepSystemError(error);
    win32_in_use::NoteRefusal(error, path);
    return FALSE;
}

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

}  // namespace

void startdir::Record()
{
    char buffer[MAX_PATH];
    DWORD length = GetCurrentDirectoryA(sizeof buffer, buffer);
    g_startDirectory = length > 0 && length < sizeof buffer ? std::string(buffer, length) : std::string();
}

LPCSTR startdir::Path()
{
    if (g_startDirectory.empty()) Record();
    return g_startDirectory.c_str();
}

namespace {

std::string Joined(const std::string& directory, const std::string& name)
{
    if (directory.empty() || IsSeparator(directory.back())) return directory + name;
    return directory + "\\" + name;
}

// "C:" of "C:\x", "\\server\share" of "\\server\share\x".
std::string RootOf(const std::string& path)
{
    if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
    std::size_t server = path.find_first_of("\\/", 2);
    std::size_t share = server == std::string::npos ? server : path.find_first_of("\\/", server + 1);
    return path.substr(0, share);
}

bool SameDrive(char a, char b) { return (a | 0x20) == (b | 0x20); }

}  // namespace

std::string startdir::Resolve(LPCSTR path)
{
    std::string given = path ? path : "";
    if (given.empty()) return given;
    std::string start = Path();
    if (IsRelative(path)) return Joined(start, given);
    bool rooted = IsSeparator(given[0]) && !(given.size() > 1 && IsSeparator(given[1]));
    if (rooted) return RootOf(start) + given;
    bool driveRelative = given.size() >= 2 && IsDriveLetter(given[0]) && given[1] == ':' &&
                         !(given.size() > 2 && IsSeparator(given[2]));
    if (!driveRelative) return given;
    if (start.size() >= 2 && start[1] == ':' && SameDrive(start[0], given[0])) return Joined(start, given.substr(2));
    // Another drive: its own current directory, which only a change of the
    // current directory onto that drive would move.
    char full[MAX_PATH];
    DWORD length = GetFullPathNameA(path, sizeof full, full, nullptr);
    return length > 0 && length < sizeof full ? std::string(full, length) : given;
}

// "\x", "\\server\x", "C:\x" and "C:x" are not relative in this sense:
// prefixing a directory would make an invalid name. startdir::Resolve
// still fixes "\x" and "C:x" to the start directory's drive.
BOOL startdir::IsRelative(LPCSTR path)
{
    if (!path || !*path) return FALSE;
    if (IsSeparator(path[0])) return FALSE;
    return !(IsDriveLetter(path[0]) && path[1] == ':');
}

files::Identity win32_files::IdentityFrom(const BY_HANDLE_FILE_INFORMATION& info, const FileIdInfo* id)
{
    files::Identity identity;
    if (id) {
        identity.volume = id->volumeSerialNumber;
        std::memcpy(identity.file, id->fileId, sizeof identity.file);
        return identity;
    }
    identity.volume = info.dwVolumeSerialNumber;
    identity.file[0] = static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    identity.size = static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
    identity.written =
        static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32 | info.ftLastWriteTime.dwLowDateTime;
    return identity;
}

BOOL win32_files::IdentityOf(HANDLE file, files::Identity* identity)
{
    // FileIdInfo of FILE_INFO_BY_HANDLE_CLASS, which the headers declare only
    // for later versions of Windows than the program asks for.
    const auto kFileIdInfo = static_cast<FILE_INFO_BY_HANDLE_CLASS>(18);
    FileIdInfo id;
    if (GetFileInformationByHandleEx(file, kFileIdInfo, &id, sizeof id)) {
        *identity = IdentityFrom(BY_HANDLE_FILE_INFORMATION(), &id);
        return TRUE;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info)) return FALSE;
    *identity = IdentityFrom(info, nullptr);
    return TRUE;
}

BOOL files::GetIdentity(LPCSTR path, Identity* identity)
{
    Win32Handle file(OpenForIdentity(path));
    return file.Valid() && win32_files::IdentityOf(file.Get(), identity);
}

BOOL files::IsSameFile(LPCSTR first, LPCSTR second)
{
    Identity a;
    Identity b;
    // The second first: a copy's target is often missing, and then one
    // look is enough.
    return GetIdentity(second, &b) && GetIdentity(first, &a) && a == b;
}
