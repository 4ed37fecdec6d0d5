// undo_files.h on Win32: kept files are hard links (CreateHardLinkA; a copy
// on a volume without them), identified by volume serial and file index;
// the journal is flushed (FlushFileBuffers) after each append.
#include <windows.h>

#include <functional>
#include <string>

#include "platform/failure.h"
#include "platform/undo_files.h"
#include "platform/win32/accounts_win32.h"
#include "staged_win32.h"
#include "win32_handle.h"

namespace {

// Reads the thread's last error, so it must come before any call that may change it.
BOOL Failed()
{
    failure::KeepLastSystemError();
    return FALSE;
}

// The entry at path itself, a reparse point not followed.
Win32Handle OpenEntry(LPCSTR path, DWORD access)
{
    return Win32Handle(CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// Joins the two halves: high 1 and low 0 give 4294967296. The high half is widened first, as the
// shift needs 64 bits.
std::int64_t Ticks(const FILETIME& time)
{
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

FILETIME FileTime(std::int64_t ticks)
{
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) & 0xffffffffu);
    time.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32);
    return time;
}

// On failure *state is left as it was and the reason is in GetLastError. For a link it describes
// the link itself, as OpenEntry follows none.
bool StateOf(LPCSTR path, undo::KeptState* state)
{
    Win32Handle file = OpenEntry(path, FILE_READ_ATTRIBUTES);
    BY_HANDLE_FILE_INFORMATION info;
    if (!file.Valid() || !GetFileInformationByHandle(file.Get(), &info)) return false;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        SetLastError(ERROR_DIRECTORY);
        return false;
    }
    *state = undo::KeptState();
    state->volume = info.dwVolumeSerialNumber;
    state->file = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    state->size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    state->mode = info.dwFileAttributes;
    state->times[0] = Ticks(info.ftCreationTime);
    state->times[1] = Ticks(info.ftLastAccessTime);
    state->times[2] = Ticks(info.ftLastWriteTime);
    return true;
}

// Times and attributes are left out, so a file whose dates or read-only bit alone changed still
// counts as the same.
bool SameFile(const undo::KeptState& now, const undo::KeptState& recorded)
{
    return now.volume == recorded.volume && now.file == recorded.file && now.size == recorded.size;
}

// The attributes SetFileAttributesA gives back.
constexpr DWORD kSettable = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                            FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_OFFLINE;

// A read-only file is neither replaced nor deleted by a rename or a delete.
void MakeWritable(LPCSTR path)
{
    DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        SetFileAttributesA(path, attributes & ~FILE_ATTRIBUTE_READONLY);
}

}  // namespace

// Only the two not-found errors mean absent; any other failure, such as access denied, gives
// other, so an unreadable entry is not mistaken for a free name.
undo::Entry undo::EntryAt(LPCSTR path)
{
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Entry::absent : Entry::other;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? Entry::directory : Entry::file;
}

BOOL undo::ReadState(LPCSTR path, KeptState* state) { return StateOf(path, state) ? TRUE : Failed(); }

BOOL undo::ReadEntry(LPCSTR path, Entry* entry, KeptState* state)
{
    *entry = EntryAt(path);
    // The state is read only for a file; absent, directory and other succeed with *state
    // untouched.
    return *entry != Entry::file || ReadState(path, state);
}

// Tries a hard link first and copies only where the volume or the file's link count rules links
// out. recordCopy is called only for a copy, since a link has the identity *state already holds.
BOOL undo::KeepFile(LPCSTR path, LPCSTR keptPath, KeptState* state,
                    const std::function<BOOL(const KeptState&)>& recordCopy)
{
    KeptState now;
    if (!StateOf(path, &now)) return Failed();
    if (!SameFile(now, *state)) {
        failure::Keep("the file changed while it was kept");
        return FALSE;
    }
    if (CreateHardLinkA(keptPath, path, nullptr)) {
        KeptState kept;
        // A link shares the volume and file index of its source, so a mismatch shows that path was
        // replaced or resized after the first check.
        if (StateOf(keptPath, &kept) && SameFile(kept, *state)) return TRUE;
        failure::Keep("the file changed while it was kept");
        return FALSE;
    }
    DWORD error = GetLastError();
    bool noLinks = error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED || error == ERROR_TOO_MANY_LINKS;
    if (!noLinks) return Failed();
    // The copy is made under a temporary's name, which a clean-up removes
    // once this run is gone, and takes keptPath once it is recorded.
    std::string temporary = win32_staging::StagedPathFor(keptPath);
    KeptState copy;
    if (!CopyFileA(path, temporary.c_str(), TRUE)) return Failed();
    if (!StateOf(temporary.c_str(), &copy)) {
        DWORD failed = GetLastError();
        win32_staging::RemoveStaged(temporary);
        failure::KeepSystemError(failed);
        return FALSE;
    }
    // The copy is a new file, so its identity replaces the original's; size, times and mode stay
    // the original's, for SetRecordedState to give back.
    state->volume = copy.volume;
    state->file = copy.file;
    state->copied = true;
    // Recorded before the rename, so a copy is not put at keptPath without having been recorded. A
    // refusal removes the temporary and sets no reason of its own.
    if (!recordCopy(*state)) {
        win32_staging::RemoveStaged(temporary);
        return FALSE;
    }
    // Without MOVEFILE_REPLACE_EXISTING, an entry already at keptPath makes this fail rather than
    // be overwritten.
    if (MoveFileExA(temporary.c_str(), keptPath, MOVEFILE_WRITE_THROUGH)) return TRUE;
    DWORD failed = GetLastError();
    win32_staging::RemoveStaged(temporary);
    failure::KeepSystemError(failed);
    return FALSE;
}

// The answer absent is only for a path not found; a directory there, or a file that cannot be
// opened, gives unknown with the reason kept.
undo::Look undo::LookAt(LPCSTR path, const KeptState& state)
{
    KeptState now;
    if (!StateOf(path, &now)) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return Look::absent;
        failure::KeepSystemError(error);
        return Look::unknown;
    }
    return SameFile(now, state) ? Look::same : Look::other;
}

namespace {

// The recorded times and attributes given to the file at path, where they
// differ: Wine shows a dot name as hidden, and sets a file's mode bits anew
// from any attributes it is given.
BOOL SetRecordedState(LPCSTR path, const undo::KeptState& state)
{
    undo::KeptState now;
    if (!StateOf(path, &now)) return Failed();
    const FILETIME times[3] = {FileTime(state.times[0]), FileTime(state.times[1]), FileTime(state.times[2])};
    // SetFileTime leaves alone the times whose pointer is null: if only the last write differs,
    // the call gets null, null and &times[2].
    const FILETIME* changed[3] = {};
    bool differ = false;
    for (int i = 0; i < 3; ++i) {
        if (now.times[i] == state.times[i]) continue;
        changed[i] = &times[i];
        differ = true;
    }
    if (differ) {
        Win32Handle file = OpenEntry(path, FILE_WRITE_ATTRIBUTES);
        if (!file.Valid() || !SetFileTime(file.Get(), changed[0], changed[1], changed[2])) return Failed();
    }
    DWORD attributes = state.mode & kSettable;
    // Both sides are masked, so bits outside kSettable cause no call. An empty set is passed as
    // FILE_ATTRIBUTE_NORMAL, the value for no other attributes.
    if ((now.mode & kSettable) != attributes &&
        !SetFileAttributesA(path, attributes ? attributes : FILE_ATTRIBUTE_NORMAL))
        return Failed();
    return TRUE;
}

}  // namespace

// Moves the kept file over path, so on success nothing is left at keptPath; the identity check
// comes first, so that a wrong file does not replace path. FALSE may also come after the move,
// when only the times or attributes could not be set.
BOOL undo::RestoreFile(LPCSTR keptPath, LPCSTR path, const KeptState& state)
{
    if (LookAt(keptPath, state) != Look::same) {
        failure::Keep("the kept file is not the one recorded");
        return FALSE;
    }
    MakeWritable(path);
    if (!MoveFileExA(keptPath, path, MOVEFILE_REPLACE_EXISTING)) return Failed();
    // Times and attributes are set under the file's own name.
    return SetRecordedState(path, state);
}

BOOL undo::RestoreState(LPCSTR path, const KeptState& state)
{
    if (LookAt(path, state) != Look::same) {
        failure::Keep("the file is not the one recorded");
        return FALSE;
    }
    return SetRecordedState(path, state);
}

BOOL undo::RemoveEntry(LPCSTR path)
{
    MakeWritable(path);
    return DeleteFileA(path) ? TRUE : Failed();
}

// Answers same only once the file has been deleted; a file that is not the recorded one stays and
// gives other, and a failed delete gives unknown.
undo::Look undo::RemoveIfSame(LPCSTR path, const KeptState& state)
{
    Look there = LookAt(path, state);
    if (there != Look::same || RemoveEntry(path)) return there;
    return Look::unknown;
}

BOOL undo::RemoveEmptyDirectory(LPCSTR path) { return RemoveDirectoryA(path) ? TRUE : Failed(); }

void undo::RemoveLeftTemporaries(LPCSTR folder)
{
    std::string directory = folder;
    // The staging function expects the final separator: C:\x becomes C:\x\, while C:\x/ and an
    // empty string stay as they are.
    if (!directory.empty() && directory.back() != '\\' && directory.back() != '/') directory += '\\';
    win32_staging::RemoveLeftTemporaries(directory);
}

BOOL undo::IsTrustedJournal(LPCSTR path)
{
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return Failed();
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) {
        failure::Keep("it is not a regular file");
        return FALSE;
    }
    Win32Handle file = OpenEntry(path, READ_CONTROL);
    if (!file.Valid()) return Failed();
    return win32_accounts::HasTrustedOwner(file.Get(), "it is owned by ") ? TRUE : FALSE;
}

// Reads until a read yields 0 bytes: 150000 bytes may come as 65536, 65536 and 18928, then 0.
// After a failed read *text holds the part read so far.
BOOL undo::ReadWholeFile(LPCSTR path, std::string* text)
{
    Win32Handle file(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.Valid()) return Failed();
    text->clear();
    for (;;) {
        char buffer[65536];
        DWORD read = 0;
        if (!ReadFile(file.Get(), buffer, sizeof buffer, &read, nullptr)) return Failed();
        if (read == 0) return TRUE;
        text->append(buffer, read);
    }
}

undo::DurableFile::~DurableFile() { Close(); }

// CREATE_NEW fails where something is at path already. While the handle is open others may read
// the file but not open it for writing or deletion.
BOOL undo::DurableFile::Create(LPCSTR path)
{
    Close();
    HANDLE file =
        CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return Failed();
    m_handle = reinterpret_cast<std::intptr_t>(file);
    return TRUE;
}

BOOL undo::DurableFile::OpenExisting(LPCSTR path)
{
    Close();
    HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return Failed();
    m_handle = reinterpret_cast<std::intptr_t>(file);
    return TRUE;
}

BOOL undo::DurableFile::Append(const std::string& text, BOOL durable)
{
    HANDLE file = reinterpret_cast<HANDLE>(m_handle);
    LARGE_INTEGER end = {};
    // An opened file starts at offset 0, so the position is moved to the end before each append.
    if (!SetFilePointerEx(file, end, nullptr, FILE_END)) return Failed();
    for (std::size_t done = 0; done < text.size();) {
        DWORD written = 0;
        if (!WriteFile(file, text.data() + done, static_cast<DWORD>(text.size() - done), &written, nullptr) ||
            written == 0)
            return Failed();
        // WriteFile may take fewer bytes than asked; the next round goes on from there.
        done += written;
    }
    return !durable || FlushFileBuffers(file) ? TRUE : Failed();
}

void undo::DurableFile::Close()
{
    // The value -1 stands for no handle, as INVALID_HANDLE_VALUE does, so a second Close does
    // nothing.
    if (m_handle != -1) CloseHandle(reinterpret_cast<HANDLE>(m_handle));
    m_handle = -1;
}
