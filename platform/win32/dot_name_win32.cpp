/*
 * Moves a file to an unused name in its own folder. RenameToUniqueDotName joins FolderOf's folder,
 * the prefix and a tag from NextTag, and lets the move itself tell whether the name is taken, so
 * no earlier check can go stale.
 */
#include "dot_name_win32.h"

#include <windows.h>

#include <atomic>
#include <cstdio>

namespace {

std::atomic<unsigned> g_count{0};

// The process and the time it started tell this run from any other; the
// count tells the names of one run apart.
std::string NextTag()
{
    // Set once, on the first call, so later tags of the run differ in their count alone.
    static const ULONGLONG started = [] {
        FILETIME now;
        GetSystemTimeAsFileTime(&now);
        return (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    }();
    char tag[64];
    std::snprintf(tag, sizeof tag, "%lx-%llx-%x", GetCurrentProcessId(), started, g_count++);
    return tag;
}

}  // namespace

std::string win32_dot_names::FolderOf(const std::string& path)
{
    // "C:\a\b.dll" gives "C:\a\", and "C:b.dll" gives "C:".
    std::size_t end = path.find_last_of("\\/:");
    return end == std::string::npos ? std::string() : path.substr(0, end + 1);
}

bool win32_dot_names::RenameToUniqueDotName(const std::string& path, const char* prefix, std::string* renamed)
{
    const std::string folder = FolderOf(path);
    for (int tries = 0; tries < 100; ++tries) {
        std::string candidate = folder + prefix + NextTag();
        if (MoveFileExA(path.c_str(), candidate.c_str(), 0)) {
            *renamed = candidate;
            return true;
        }
        DWORD error = GetLastError();
        // Only a taken name is worth another tag; other errors would just repeat.
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return false;
    }
    return false;
}
