#include "staged_win32.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>
#include <random>
#include <set>

#include "dot_name_win32.h"
#include "platform/lz_common.h"

namespace {

std::string Hex(unsigned long long value)
{
    char text[20];
    std::snprintf(text, sizeof text, "%llx", value);
    return text;
}

std::wstring Wide(const std::string& text)
{
    int count = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    if (count <= 0) return std::wstring();
    std::wstring wide(static_cast<std::size_t>(count), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], count);
    wide.resize(static_cast<std::size_t>(count - 1));
    return wide;
}

// The mutex a run holds while it lives, in the global namespace so that runs
// of other sessions see it, else in the session's own.
std::string LockName(const std::string& tag) { return "Wendrake.staging." + tag; }

struct Run {
    std::string tag;
    HANDLE lock;  // held until the process ends
};

// The process ID, and 8 hex digits drawn at random: process IDs are reused
// (under Wine within seconds), and a killed run's temporaries must not pass
// for those of a later run that has its ID.
std::string DrawnTag()
{
    unsigned drawn = 0;
    try {
        drawn = std::random_device()();
    } catch (const std::exception&) {
        drawn = static_cast<unsigned>(GetTickCount64()) ^ static_cast<unsigned>(GetCurrentThreadId() << 16);
    }
    char digits[16];
    std::snprintf(digits, sizeof digits, "%08x", drawn);
    return Hex(GetCurrentProcessId()) + digits;
}

const Run& ThisRun()
{
    static const Run run = [] {
        std::string tag = DrawnTag();
        HANDLE lock = CreateMutexA(nullptr, FALSE, ("Global\\" + LockName(tag)).c_str());
        if (!lock) lock = CreateMutexA(nullptr, FALSE, ("Local\\" + LockName(tag)).c_str());
        return Run{tag, lock};
    }();
    return run;
}

std::atomic<unsigned long long> g_nextNumber{0};

// The tag of a temporary's name, empty for a name that is not one.
std::string TagOf(const std::string& name)
{
    const std::string prefix = lz::kStagedName;
    if (name.compare(0, prefix.size(), prefix) != 0) return std::string();
    std::size_t dash = name.find('-', prefix.size());
    if (dash == std::string::npos || dash == prefix.size() || dash + 1 == name.size()) return std::string();
    const char* hex = "0123456789abcdef";
    std::string tag = name.substr(prefix.size(), dash - prefix.size());
    if (tag.find_first_not_of(hex) != std::string::npos) return std::string();
    if (name.find_first_not_of(hex, dash + 1) != std::string::npos) return std::string();
    return tag;
}

// Known to be gone: its mutex is in neither namespace. One that is there
// but may not be opened by this account belongs to a run that lives.
bool IsGone(const std::string& tag)
{
    if (tag == ThisRun().tag) return false;
    for (const char* space : {"Global\\", "Local\\"}) {
        HANDLE lock = OpenMutexA(SYNCHRONIZE, FALSE, (space + LockName(tag)).c_str());
        if (lock) {
            CloseHandle(lock);
            return false;
        }
        if (GetLastError() != ERROR_FILE_NOT_FOUND) return false;
    }
    return true;
}

// The path a handle's file has, links resolved; empty where it is not told.
std::wstring FinalPath(HANDLE file)
{
    DWORD size = GetFinalPathNameByHandleW(file, nullptr, 0, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (size == 0) return std::wstring();
    std::wstring path(size, L'\0');
    DWORD length = GetFinalPathNameByHandleW(file, &path[0], size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0 || length >= size) return std::wstring();
    path.resize(length);
    return path;
}

// Whether the file open in `entry` is the entry at `path` itself, not one a
// link there leads to: its own path is the path of the directory (links
// resolved alike) and the entry's name.
bool IsEntryAt(HANDLE entry, const std::string& path)
{
    Win32Handle directory(CreateFileW(Wide(win32_dot_names::FolderOf(path)).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!directory.Valid()) return false;
    std::wstring expected = FinalPath(directory.Get());
    std::wstring got = FinalPath(entry);
    if (expected.empty() || got.empty()) return false;
    if (expected.back() != L'\\') expected += L'\\';
    expected += Wide(path.substr(win32_dot_names::FolderOf(path).size()));
    return CompareStringOrdinal(expected.c_str(), -1, got.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// Shares no deletion: while it is open, the name stays the file's.
Win32Handle OpenEntry(const std::string& path)
{
    return Win32Handle(CreateFileW(Wide(path).c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// Deletes the entry at `path` through a handle of the entry itself, opened
// without following a link (FILE_FLAG_OPEN_REPARSE_POINT). Where the file
// opened is not the entry at that path (Wine opens a symbolic link to a file
// through, whatever the flag), where it is a directory, or where it is
// read-only and a link or a file of other names too, nothing is touched.
void RemoveEntry(const std::string& path)
{
    Win32Handle entry = OpenEntry(path);
    FILE_BASIC_INFO basic;
    FILE_STANDARD_INFO standard;
    if (!entry.Valid() || !GetFileInformationByHandleEx(entry.Get(), FileBasicInfo, &basic, sizeof basic) ||
        !GetFileInformationByHandleEx(entry.Get(), FileStandardInfo, &standard, sizeof standard))
        return;
    DWORD attributes = basic.FileAttributes;
    bool link = attributes & FILE_ATTRIBUTE_REPARSE_POINT;
    if (!link && ((attributes & FILE_ATTRIBUTE_DIRECTORY) || !IsEntryAt(entry.Get(), path))) return;
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        // By name, which Wine needs (it opens no read-only file to write its
        // attributes); the handle held keeps the name on this file meanwhile.
        if (link || standard.NumberOfLinks != 1) return;
        attributes &= ~FILE_ATTRIBUTE_READONLY;
        if (!SetFileAttributesW(Wide(path).c_str(), attributes ? attributes : FILE_ATTRIBUTE_NORMAL)) return;
    }
    FILE_DISPOSITION_INFO disposition = {TRUE};
    SetFileInformationByHandle(entry.Get(), FileDispositionInfo, &disposition, sizeof disposition);
}

// Removes the temporaries of runs that are gone from the directory, the
// first time the run stages a file there.
void SweepOnce(const std::string& directory)
{
    static std::mutex lock;
    static std::set<std::string> swept;
    std::string key = directory;
    if (!key.empty()) CharUpperBuffA(&key[0], static_cast<DWORD>(key.size()));
    {
        std::lock_guard<std::mutex> hold(lock);
        if (!swept.insert(key).second) return;
    }
    win32_staging::RemoveLeftTemporaries(directory);
}

}  // namespace

void win32_staging::RemoveLeftTemporaries(const std::string& directory)
{
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(Wide(directory + lz::kStagedName + "*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        char name[MAX_PATH];
        BOOL inexact = FALSE;
        if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, found.cFileName, -1, name, sizeof name, nullptr,
                                &inexact) <= 0 ||
            inexact)
            continue;
        std::string tag = TagOf(name);
        if (!tag.empty() && IsGone(tag)) RemoveEntry(directory + name);
    } while (FindNextFileW(find, &found));
    FindClose(find);
}

std::string win32_staging::RunTag() { return ThisRun().tag; }

// A target near the length limit has a shorter name than its temporary:
// where the temporary's path would not fit, its directory is spelt in its
// short (8.3) form, where the volume keeps one.
std::string win32_staging::StagedPathFor(const std::string& target)
{
    std::string directory = win32_dot_names::FolderOf(target);
    std::string name = lz::kStagedName + ThisRun().tag + "-" + Hex(g_nextNumber++);
    if (directory.size() + name.size() >= MAX_PATH) {
        char shorter[MAX_PATH];
        DWORD length = GetShortPathNameA(directory.c_str(), shorter, sizeof shorter);
        if (length > 0 && length < directory.size()) directory.assign(shorter, length);
    }
    return directory + name;
}

Win32Handle win32_staging::CreateStaged(std::string& staged)
{
    SweepOnce(win32_dot_names::FolderOf(staged));
    for (int tries = 1;; ++tries) {
        Win32Handle file(CreateFileA(staged.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                     CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD error = GetLastError();
        bool taken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED;
        if (file.Valid() || !taken || tries == 8) return file;
        staged = StagedPathFor(staged);
    }
}

void win32_staging::RemoveStaged(const std::string& staged) { RemoveEntry(staged); }
