/*
 * Sorts refusals to replace or delete a file into "in use" and others, and gets round the first
 * kind. NoteRefusal keeps its verdict per thread, so LastFailure answers only for refusals noted
 * on the calling thread. PlaceStaged and PlaceDeleted first rename the busy file aside, which
 * frees its name at once, and fall back to a change at restart where undo allows one.
 * DeleteMovedAside later clears what such renames left behind.
 */
#include "in_use_win32.h"

#include <mutex>
#include <set>

#include "dot_name_win32.h"
#include "platform/in_use.h"
#include "platform/sys.h"
#include "platform/undo_files.h"
#include "restart_win32.h"

namespace {

thread_local bool t_inUse = false;

std::mutex g_sweptLock;
std::set<std::string> g_swept;

// Folds ASCII letters only: "C:\Tmp" and "c:\tmp" become one key, while folders differing in the
// case of other letters count as two and are merely swept twice.
std::string FoldedCase(std::string text)
{
    for (char& ch : text)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return text;
}

// The file renamed to a unique dot name in its folder.
bool MoveAside(const std::string& path, std::string* aside)
{
    return win32_dot_names::RenameToUniqueDotName(path, win32_in_use::kMovedAsidePrefix, aside);
}

// A file moved aside goes at restart, or with a later run that finds it
// free (also where the restart cannot be asked).
void DeleteAtRestart(const std::string& aside) { MoveFileExA(aside.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT); }

}  // namespace

bool win32_in_use::IsSharingRefusal(DWORD error)
{
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

bool win32_in_use::NoteRefusal(DWORD error, const std::string& path)
{
    bool inUse = IsSharingRefusal(error) || error == ERROR_USER_MAPPED_FILE;
    // Access denied alone is ambiguous, so the attributes decide: a plain file counts as in use, a
    // read-only one, a directory or one whose attributes cannot be read does not.
    if (error == ERROR_ACCESS_DENIED) {
        DWORD attributes = GetFileAttributesA(path.c_str());
        inUse = attributes != INVALID_FILE_ATTRIBUTES &&
                !(attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY));
    }
    t_inUse = inUse;
    return inUse;
}

void win32_in_use::DeleteMovedAside(const std::string& path)
{
    std::string folder = win32_dot_names::FolderOf(path);
    {
        std::lock_guard<std::mutex> hold(g_sweptLock);
        // The folder is marked before its sweep, so a sweep that fails is not tried again in this
        // process. The lock covers the set alone, not the disk work.
        if (!g_swept.insert(FoldedCase(folder)).second) return;
    }
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA((folder + kMovedAsidePrefix + "*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        // A file still in use refuses deletion and stays for a later process.
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileA((folder + entry.cFileName).c_str());
    } while (FindNextFileA(find, &entry));
    FindClose(find);
}

// The old file is scheduled for deletion only once the new one has its
// name: until then it can be put back.
in_use::Placement win32_in_use::PlaceStaged(const std::string& staged, const std::string& target)
{
    std::string aside;
    if (MoveAside(target, &aside)) {
        if (MoveFileExA(staged.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
            DeleteAtRestart(aside);
            win32_restart::CancelEarlierReplacement(target);
            return in_use::Placement::movedAside;
        }
        // Puts the old file back; without the replace flag, this fails if something else has taken
        // the name meanwhile.
        MoveFileExA(aside.c_str(), target.c_str(), 0);
    }
    std::string pending;
    if (!undo::ChangesAtRestartAllowed()) return in_use::Placement::notPlaced;
    if (!win32_dot_names::RenameToUniqueDotName(staged, kPendingPrefix, &pending)) return in_use::Placement::notPlaced;
    if (MoveFileExA(pending.c_str(), target.c_str(), MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING)) {
        win32_restart::NoteReplacement(target, pending);
        return in_use::Placement::atRestart;
    }
    // DeleteFileA refuses a read-only file, so the attributes are cleared first. The file no
    // longer bears its staged name, so a caller could not remove it by that.
    SetFileAttributesA(pending.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(pending.c_str());
    return in_use::Placement::notPlaced;
}

BOOL in_use::LastFailure() { return t_inUse; }

in_use::Placement in_use::PlaceDeleted(LPCSTR path)
{
    std::string aside;
    if (MoveAside(path, &aside)) {
        DeleteAtRestart(aside);
        return Placement::movedAside;
    }
    if (undo::ChangesAtRestartAllowed() && MoveFileExA(path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT))
        return Placement::atRestart;
    return Placement::notPlaced;
}

void sys::Sleep(DWORD milliseconds) { ::Sleep(milliseconds); }
