// Profile files are KERNEL32's own. A write is KERNEL32's on a copy of the
// file staged beside it (staged_win32.h), which then takes the file's place in one
// step: the file is at every moment its old or its new content, and a link
// (reparse point) at its name is replaced, never written through.
#include <windows.h>

#include <algorithm>
#include <mutex>
#include <string>

#include "platform/failure.h"
#include "platform/sys.h"
#include "staged_win32.h"
#include "win32_handle.h"

DWORD sys::GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultText, LPSTR buffer, DWORD size,
                                    LPCSTR fileName)
{
    return ::GetPrivateProfileStringA(section, key, defaultText, buffer, size, fileName);
}

namespace {

// The file as KERNEL32 names it: a bare name is in the Windows directory,
// any other is made full from the current directory. Empty, with the
// reason in GetLastError, where it cannot be.
std::string ProfilePath(LPCSTR fileName)
{
    std::string name = fileName ? fileName : "win.ini";
    bool bare = name.find_first_of("\\/") == std::string::npos && !(name.size() >= 2 && name[1] == ':');
    if (bare) {
        char windows[MAX_PATH];
        UINT length = GetWindowsDirectoryA(windows, sizeof windows);
        if (length == 0 || length >= sizeof windows) return std::string();
        return std::string(windows, length) + "\\" + name;
    }
    DWORD size = GetFullPathNameA(name.c_str(), 0, nullptr, nullptr);
    if (size == 0) return std::string();
    std::string full(size, '\0');
    DWORD length = GetFullPathNameA(name.c_str(), size, &full[0], nullptr);
    if (length == 0 || length >= size) return std::string();
    full.resize(length);
    return full;
}

bool ReadAll(HANDLE file, std::string* content)
{
    char block[16384];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, block, sizeof block, &got, nullptr)) return false;
        if (got == 0) return true;
        content->append(block, got);
    }
}

bool WriteAll(HANDLE file, const std::string& content)
{
    for (std::size_t at = 0; at < content.size();) {
        DWORD put = 0;
        DWORD size = static_cast<DWORD>(std::min<std::size_t>(content.size() - at, 1 << 20));
        if (!WriteFile(file, content.data() + at, size, &put, nullptr)) return false;
        if (put == 0) {
            SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        at += put;
    }
    return true;
}

// What a write starts from: the content the name shows (through a link),
// none for a missing file or a dangling link.
struct Current {
    bool link = false;    // a reparse point at the name
    bool device = false;  // a character device, written as it is
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
    std::string content;
};

// FALSE, with the reason in GetLastError, for a file that is not to be
// written: read-only (also behind a link), a directory, a pipe, or one that
// cannot be read.
bool LookAt(const std::string& path, Current* current)
{
    DWORD attributes = GetFileAttributesA(path.c_str());
    current->link = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    if (!current->link) current->attributes = attributes;
    const DWORD refused = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY;
    if (attributes != INVALID_FILE_ATTRIBUTES && !current->link && (attributes & refused)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    Win32Handle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    DWORD type = GetFileType(file.Get());
    if (type == FILE_TYPE_CHAR) {
        current->device = true;
        return true;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (type != FILE_TYPE_DISK) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    if (!GetFileInformationByHandle(file.Get(), &info)) return false;
    if (info.dwFileAttributes & refused) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return ReadAll(file.Get(), &current->content);
}

// Wine keeps the profiles it has read by their names, and takes a kept one
// as current while the file's last-write time is the same and over two
// seconds old. The staged name holds another file's content at each write,
// and the file's own name new content put there by a rename: both are let
// go. (Windows flushes its cache of the file.)
void LetGo(const std::string& path) { ::WritePrivateProfileStringA(nullptr, nullptr, nullptr, path.c_str()); }

// Profile writes in the process run one at a time.
std::mutex g_staging;

// The staged file, made anew with `content` (at `staged` or the name it
// moved on to), or none.
bool MakeStaged(std::string& staged, const std::string& content)
{
    Win32Handle file = win32_staging::CreateStaged(staged);
    if (!file.Valid()) return false;
    if (WriteAll(file.Get(), content)) return true;
    DWORD error = GetLastError();
    file.Reset();
    win32_staging::RemoveStaged(staged);
    SetLastError(error);
    return false;
}

// Whether KERNEL32 left the staged file otherwise than `before`; a changed
// one is on the disk when this returns.
bool Changed(const std::string& staged, const std::string& before, bool* changed)
{
    Win32Handle file(CreateFileA(staged.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    std::string content;
    if (!file.Valid() || !ReadAll(file.Get(), &content)) return false;
    *changed = content != before;
    return !*changed || FlushFileBuffers(file.Get());
}

// FALSE where KERNEL32's write fails or the staged file cannot be made or
// put in place; the file is then untouched and no staged file is left.
// A failure leaves its reason in GetLastError.
BOOL StagedWrite(LPCSTR section, LPCSTR key, LPCSTR value, const std::string& path)
{
    std::lock_guard<std::mutex> lock(g_staging);
    Current current;
    if (!LookAt(path, &current)) return FALSE;
    if (current.device) return ::WritePrivateProfileStringA(section, key, value, path.c_str());

    std::string staged = win32_staging::StagedPathFor(path);
    if (!MakeStaged(staged, current.content)) return FALSE;
    auto fail = [&staged](DWORD error) {
        win32_staging::RemoveStaged(staged);
        SetLastError(error);
        return FALSE;
    };
    BOOL written = ::WritePrivateProfileStringA(section, key, value, staged.c_str());
    DWORD error = GetLastError();
    LetGo(staged);
    if (!written) return fail(error);
    bool changed = false;
    if (!Changed(staged, current.content, &changed)) return fail(GetLastError());
    if (!changed) {  // a write that changes nothing needs no new file
        win32_staging::RemoveStaged(staged);
        return TRUE;
    }
    if (current.attributes != INVALID_FILE_ATTRIBUTES && (current.attributes & win32_staging::kKeptAttributes))
        SetFileAttributesA(staged.c_str(), current.attributes & win32_staging::kKeptAttributes);
    if (!MoveFileExA(staged.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) return fail(GetLastError());
    LetGo(path);
    return TRUE;
}

}  // namespace

BOOL sys::WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName)
{
    BOOL written = FALSE;
    if (!section && !key && !value) {
        written = ::WritePrivateProfileStringA(section, key, value, fileName);  // a flush of KERNEL32's cache
    } else {
        std::string path = ProfilePath(fileName);
        written = !path.empty() && StagedWrite(section, key, value, path);
    }
    if (written) return TRUE;
    failure::KeepLastSystemError();
    return FALSE;
}
