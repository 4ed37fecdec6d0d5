// Profile files are KERNEL32's own. A write, or several that land
// together, is KERNEL32's on a copy of the file staged beside it
// (staged_win32.h), which then takes the file's place in one step: the file
// is at every moment its old or its new content, and a link (reparse point)
// at its name is replaced, never written through. The copy and the
// comparison that tells whether anything changed go block by block; what
// KERNEL32 holds of a file while it reads or writes it is its own.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/failure.h"
#include "platform/profile_values.h"
#include "platform/sys.h"
#include "staged_win32.h"
#include "win32_handle.h"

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

const DWORD kBlock = 65536;

bool ReadBlock(HANDLE file, char* block, DWORD* got)
{
    *got = 0;
    return ReadFile(file, block, kBlock, got, nullptr) != 0;
}

bool WriteAll(HANDLE file, const char* data, DWORD size)
{
    for (DWORD at = 0; at < size;) {
        DWORD put = 0;
        if (!WriteFile(file, data + at, size - at, &put, nullptr)) return false;
        if (put == 0) {
            SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        at += put;
    }
    return true;
}

// What a write starts from: the file the name shows (through a link), none
// for a missing file or a dangling link.
struct Current {
    bool link = false;    // a reparse point at the name
    bool device = false;  // a character device, written as it is
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
    Win32Handle file;     // open to read, from its start
};

// FALSE, with the reason in GetLastError, for a file that is not to be
// written: read-only (also behind a link), a directory, a pipe, or one that
// cannot be opened.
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
    current->file = std::move(file);
    return true;
}

bool Rewind(HANDLE file)
{
    LARGE_INTEGER start = {};
    return SetFilePointerEx(file, start, nullptr, FILE_BEGIN) != 0;
}

// Wine keeps the profiles it has read by their names, and takes a kept one
// as current while the file's last-write time is the same and over two
// seconds old. The staged name holds another file's content at each write,
// and the file's own name new content put there by a rename: both are let
// go. (Windows flushes its cache of the file.)
void LetGo(const std::string& path) { ::WritePrivateProfileStringA(nullptr, nullptr, nullptr, path.c_str()); }

// Profile writes in the process run one at a time.
std::mutex g_staging;

// The staged file, made anew as a copy of `from` (none: empty), at `staged`
// or the name it moved on to, or none.
bool MakeStaged(std::string& staged, HANDLE from)
{
    Win32Handle file = win32_staging::CreateStaged(staged);
    if (!file.Valid()) return false;
    char block[kBlock];
    DWORD got = 0;
    bool copied = true;
    while (from != INVALID_HANDLE_VALUE && (copied = ReadBlock(from, block, &got)) && got > 0) {
        if (!(copied = WriteAll(file.Get(), block, got))) break;
    }
    if (copied) return true;
    DWORD error = GetLastError();
    file.Reset();
    win32_staging::RemoveStaged(staged);
    SetLastError(error);
    return false;
}

// Whether KERNEL32 left the staged file otherwise than `before` (none:
// empty), compared block by block; a changed one is on the disk when this
// returns.
bool Changed(const std::string& staged, HANDLE before, bool* changed)
{
    Win32Handle file(CreateFileA(staged.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid() || (before != INVALID_HANDLE_VALUE && !Rewind(before))) return false;
    char now[kBlock], old[kBlock];
    *changed = false;
    for (;;) {
        DWORD gotNow = 0, gotOld = 0;
        if (!ReadBlock(file.Get(), now, &gotNow)) return false;
        // A disk file's read fills the block unless the file ends.
        if (before != INVALID_HANDLE_VALUE && !ReadBlock(before, old, &gotOld)) return false;
        if (gotNow != gotOld || std::memcmp(now, old, gotNow) != 0) {
            *changed = true;
            break;
        }
        if (gotNow == 0) break;
    }
    return !*changed || FlushFileBuffers(file.Get());
}

// One write of WritePrivateProfileStringA's.
struct Write {
    LPCSTR section;
    LPCSTR key;
    LPCSTR value;
};

// The writes made by KERNEL32 in turn into one staged copy of the file,
// which then takes the file's place. FALSE where a write fails or the
// staged file cannot be made or put in place; the file is then untouched
// and no staged file is left. A failure leaves its reason in GetLastError.
BOOL StagedWrites(const std::vector<Write>& writes, const std::string& path)
{
    std::lock_guard<std::mutex> lock(g_staging);
    Current current;
    if (!LookAt(path, &current)) return FALSE;
    if (current.device) {
        for (const Write& write : writes)
            if (!::WritePrivateProfileStringA(write.section, write.key, write.value, path.c_str())) return FALSE;
        return TRUE;
    }

    std::string staged = win32_staging::StagedPathFor(path);
    HANDLE from = current.file.Valid() ? current.file.Get() : INVALID_HANDLE_VALUE;
    if (!MakeStaged(staged, from)) return FALSE;
    auto fail = [&staged](DWORD error) {
        win32_staging::RemoveStaged(staged);
        SetLastError(error);
        return FALSE;
    };
    for (const Write& write : writes) {
        if (::WritePrivateProfileStringA(write.section, write.key, write.value, staged.c_str())) continue;
        DWORD error = GetLastError();
        LetGo(staged);
        return fail(error);
    }
    LetGo(staged);
    bool changed = false;
    if (!Changed(staged, from, &changed)) return fail(GetLastError());
    current.file.Reset();
    if (!changed) {  // writes that change nothing need no new file
        win32_staging::RemoveStaged(staged);
        return TRUE;
    }
    if (current.attributes != INVALID_FILE_ATTRIBUTES && (current.attributes & win32_staging::kKeptAttributes))
        SetFileAttributesA(staged.c_str(), current.attributes & win32_staging::kKeptAttributes);
    if (!MoveFileExA(staged.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) return fail(GetLastError());
    LetGo(path);
    return TRUE;
}

BOOL KeptFailure(BOOL written)
{
    if (!written) failure::KeepLastSystemError();
    return written;
}

}  // namespace

DWORD sys::GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultText, LPSTR buffer, DWORD size,
                                    LPCSTR fileName)
{
    DWORD count = ::GetPrivateProfileStringA(section, key, defaultText, buffer, size, fileName);
    // KERNEL32 gives the default for a file that is there but cannot be
    // read, and tells why only in GetLastError, which a read that succeeds
    // leaves as it was or as junk (0, 87, 183), so the file is asked again.
    DWORD error = GetLastError();
    if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) return count;
    std::string path = ProfilePath(fileName);
    Win32Handle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) failure::KeepLastSystemError();
    SetLastError(error);
    return count;
}

BOOL sys::WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName)
{
    if (!section && !key && !value)
        return KeptFailure(::WritePrivateProfileStringA(section, key, value, fileName));  // a flush of KERNEL32's cache
    std::string path = ProfilePath(fileName);
    return KeptFailure(!path.empty() && StagedWrites({{section, key, value}}, path));
}

BOOL profile::WriteValuesTogether(const std::vector<ValueWrite>& writes, LPCSTR fileName)
{
    if (writes.empty()) return TRUE;
    std::vector<Write> made;
    for (const ValueWrite& write : writes)
        made.push_back({write.section.c_str(), write.key.c_str(), write.value.c_str()});
    std::string path = ProfilePath(fileName);
    return KeptFailure(!path.empty() && StagedWrites(made, path));
}
