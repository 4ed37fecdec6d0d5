// The LZ functions' targets: checked as an open for writing checks them,
// then staged beside the target (a character device is written as it is),
// and put in the target's place at the commit, or where it is in use, once
// it is free, moved aside or at restart.
#include <memory>
#include <string>

#include "lz_win32.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/formats/same_content.h"
#include "platform/landing.h"
#include "platform/would.h"
#include "platform/win32/dot_name_win32.h"
#include "platform/in_use.h"
#include "platform/stage.h"
#include "platform/sys.h"
#include "platform/win32/file_identity_win32.h"
#include "platform/win32/in_use_win32.h"
#include "platform/win32/restart_win32.h"
#include "staged_win32.h"

// IsSourceFile's look at a target named by a full path; every look at a
// missing name costs Wine a scan of the directory.
struct stage::TargetLook {
    std::string name;
    DWORD attributes;
    DWORD error;  // GetLastError after the look
};

namespace {

using stage::TargetLook;
using win32_lz::Entry;
using win32_lz::Kind;
using win32_lz::Refuse;
using win32_lz::TargetEntry;
using win32_staging::kKeptAttributes;

bool IsFullPath(LPCSTR path)
{
    auto separator = [](char ch) { return ch == '\\' || ch == '/'; };
    if (separator(path[0])) return separator(path[1]);
    return path[0] != '\0' && path[1] == ':' && separator(path[2]);
}

// The look the caller holds where it is of this name, else a new one.
TargetLook LookFor(LPCSTR fileName, const stage::HeldLook& held)
{
    if (held && held->name == fileName) return *held;
    DWORD attributes = GetFileAttributesA(fileName);
    return {fileName, attributes, GetLastError()};
}

// Refused as OpenTarget refuses, and where the target cannot be opened for
// writing, unless it is in use, which only its commit can tell the end of.
// A reparse point at the name is replaced, not followed; a character
// device is written as it is.
INT OpenStaged(LPSTR fileName, LPOFSTRUCT openInfo, const TargetLook& look)
{
    DWORD attributes = look.attributes;
    bool link = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    if (attributes != INVALID_FILE_ATTRIBUTES && !link &&
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)))
        return Refuse(openInfo, fileName, ERROR_ACCESS_DENIED);
    // A name that is simply not there needs no probe for writing; every
    // look at a missing name costs Wine a scan of the directory.
    bool absent = attributes == INVALID_FILE_ATTRIBUTES && look.error == ERROR_FILE_NOT_FOUND;
    DWORD openRefusal = 0;
    if (!absent) {
        const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
        Win32Handle existing(
            CreateFileA(fileName, GENERIC_WRITE, share, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        DWORD error = existing.Valid() ? 0 : GetLastError();
        if (existing.Valid() && GetFileType(existing.Get()) == FILE_TYPE_CHAR) {
            lz::FillOpenInfo(openInfo, fileName, 0);
            return win32_lz::Handles().Store(TargetEntry(win32_lz::AsHfile(std::move(existing))));
        }
        if (!existing.Valid() && error != ERROR_FILE_NOT_FOUND) {
            if (!win32_in_use::IsSharingRefusal(error)) return Refuse(openInfo, fileName, error);
            openRefusal = error;
        }
    }

    std::string staged = win32_staging::StagedPathFor(fileName);
    Win32Handle file = win32_staging::CreateStaged(staged);
    if (!file.Valid()) return Refuse(openInfo, fileName, GetLastError());
    auto entry = TargetEntry(win32_lz::AsHfile(std::move(file)));
    entry->staged = staged;
    entry->target = fileName;
    entry->targetAttributes = link ? INVALID_FILE_ATTRIBUTES : attributes;
    entry->openRefusal = openRefusal;
    lz::FillOpenInfo(openInfo, fileName, 0);
    return win32_lz::Handles().Store(std::move(entry));
}

// Closes the temporary file and puts it in the target's place. A target in
// use keeps the temporary file for the next try, and as its reason the
// open's refusal where there was one.
bool CommitStaged(Entry* entry)
{
    entry->lz.Close();
    win32_in_use::DeleteMovedAside(entry->target);
    if (entry->targetAttributes != INVALID_FILE_ATTRIBUTES && (entry->targetAttributes & kKeptAttributes))
        if (!SetFileAttributesA(entry->staged.c_str(), entry->targetAttributes & kKeptAttributes))
            failure::WarnLastSystemError("Could not set the attributes of " + entry->target);
    // A target that was not there takes the name only where none is there
    // still; else, as for one that was, the move replaces what is there.
    entry->replaced = true;
    if (entry->targetAttributes == INVALID_FILE_ATTRIBUTES &&
        MoveFileExA(entry->staged.c_str(), entry->target.c_str(), 0)) {
        entry->replaced = false;
    }
    if (!entry->replaced ||
        MoveFileExA(entry->staged.c_str(), entry->target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        entry->staged.clear();
        win32_restart::CancelEarlierReplacement(entry->target);
        return true;
    }
    DWORD error = GetLastError();
    bool inUse = win32_in_use::NoteRefusal(error, entry->target);
    failure::KeepSystemError(inUse && entry->openRefusal ? entry->openRefusal : error);
    if (inUse) return false;
    win32_staging::RemoveStaged(entry->staged);
    entry->staged.clear();
    return false;
}

}  // namespace

// Creates or empties the file named, never another one. A read-only file
// or a directory is refused before anything is touched.
INT lz::OpenTarget(LPSTR fileName, LPOFSTRUCT openInfo, WORD style)
{
    DWORD attributes = GetFileAttributesA(fileName);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)))
        return Refuse(openInfo, fileName, ERROR_ACCESS_DENIED);
    DWORD access = GENERIC_WRITE | ((style & OF_READWRITE) ? GENERIC_READ : 0);
    Win32Handle file(CreateFileA(fileName, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) return Refuse(openInfo, fileName, GetLastError());
    lz::FillOpenInfo(openInfo, fileName, 0);
    return win32_lz::Handles().Store(TargetEntry(win32_lz::AsHfile(std::move(file))));
}

// The source's permissions are POSIX's: LZ32 gives a new file its own.
INT stage::Open(INT, LPSTR fileName, LPOFSTRUCT openInfo, const HeldLook& look)
{
    return OpenStaged(fileName, openInfo, LookFor(fileName, look));
}

// LZ32's handles live in one table of its own without a lock, so no other
// thread may copy while the worker does: copies are never made ahead.
unsigned stage::AheadThreads() { return 0; }

INT stage::OpenAhead(INT, LPSTR fileName, LPOFSTRUCT openInfo)
{
    failure::KeepNone();
    lz::FillOpenInfo(openInfo, fileName, ERROR_NOT_SUPPORTED);
    return LZERROR_BADOUTHANDLE;
}

INT stage::OpenAheadUnlooked(INT source, LPSTR fileName, LPOFSTRUCT openInfo)
{
    return OpenAhead(source, fileName, openInfo);
}

stage::SourceFolder::SourceFolder(LPCSTR) : m_handle(-1) {}

stage::SourceFolder::~SourceFolder() = default;

INT stage::OpenSourceAhead(const SourceFolder&, LPCSTR name, LPOFSTRUCT openInfo, LPSTR expanded)
{
    *expanded = '\0';
    failure::KeepNone();
    lz::FillOpenInfo(openInfo, name, ERROR_NOT_SUPPORTED);
    return LZERROR_BADINHANDLE;
}

BOOL stage::CommitAhead(INT, LPCSTR)
{
    failure::KeepNone();
    return FALSE;
}

// The target's identity is asked only when it is there; the source's comes
// from the file the open holds. Only a look by full path is handed out: a
// relative one would move with the current directory. A look of the same
// name held already serves.
BOOL stage::IsSourceFile(INT source, LPCSTR path, HeldLook* held)
{
    Entry* from = win32_lz::Handles().Find(source);
    if (!from || from->IsTarget()) return FALSE;
    if (!from->twinOf.empty()) return files::IsSameFile(from->twinOf.c_str(), path);
    TargetLook look = held ? LookFor(path, *held) : LookFor(path, nullptr);
    DWORD attributes = look.attributes;
    DWORD error = look.error;
    if (held && IsFullPath(path)) *held = std::make_shared<const TargetLook>(look);
    if (attributes == INVALID_FILE_ATTRIBUTES && (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND))
        return FALSE;
    files::Identity target;
    files::Identity opened;
    return files::GetIdentity(path, &target) && win32_files::IdentityOf(from->file, &opened) && opened == target;
}

// Files replaced are kept before they are opened: the in-use handling
// may move a target aside or replace it at restart, which no swap keeps.
BOOL stage::CommitsKeep() { return FALSE; }

void stage::SetKeeper(Keeper) {}

BOOL stage::Commit(INT target)
{
    Entry* entry = win32_lz::Handles().Find(target);
    if (!entry || entry->kind != Kind::target) return FALSE;
    if (entry->planned) return TRUE;
    // A device is written as it is, in the place of itself.
    if (entry->staged.empty()) return entry->replaced = true;
    return CommitStaged(entry);
}

BOOL landing::Replaced(INT target)
{
    Entry* entry = win32_lz::Handles().Find(target);
    return entry && entry->kind == Kind::target && entry->replaced;
}

// As OpenStaged refuses, and where the temporary could not be made for
// want of the target's folder. A device is not told from a file without
// opening it to write, and counts as one.
INT would::OpenStaged(INT, LPSTR fileName, LPOFSTRUCT openInfo, Seen seen, const stage::HeldLook& held)
{
    auto entry = TargetEntry(win32_lz::Lz32Handle());
    entry->planned = true;
    if (seen != Seen::inPlan) {
        TargetLook look = LookFor(fileName, held);
        DWORD attributes = look.attributes;
        if (seen == Seen::madeWritable && attributes != INVALID_FILE_ATTRIBUTES) attributes &= ~FILE_ATTRIBUTE_READONLY;
        bool link = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
        if (attributes != INVALID_FILE_ATTRIBUTES && !link &&
            (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)))
            return Refuse(openInfo, fileName, ERROR_ACCESS_DENIED);
        if (attributes == INVALID_FILE_ATTRIBUTES && look.error != ERROR_FILE_NOT_FOUND)
            return Refuse(openInfo, fileName, look.error);
        std::string folderPath = win32_dot_names::FolderOf(fileName);
        DWORD folder = GetFileAttributesA(folderPath.empty() ? "." : folderPath.c_str());
        if (folder == INVALID_FILE_ATTRIBUTES || !(folder & FILE_ATTRIBUTE_DIRECTORY))
            return Refuse(openInfo, fileName, ERROR_PATH_NOT_FOUND);
        entry->replaced = attributes != INVALID_FILE_ATTRIBUTES;
    }
    lz::FillOpenInfo(openInfo, fileName, 0);
    return win32_lz::Handles().Store(std::move(entry));
}

namespace {

// The target a regular file with the size and last-write time a copy from
// `from` gives it; the look at it held for the calls that follow. An absent
// target is known from a look held already, which every look at a missing
// name would cost Wine again.
bool LooksUnchanged(const Entry& from, LPCSTR path, stage::HeldLook* held)
{
    if (from.kind != Kind::plain && from.kind != Kind::compressed) return false;
    if (*held && (*held)->name == path && (*held)->attributes == INVALID_FILE_ATTRIBUTES) return false;
    WIN32_FILE_ATTRIBUTE_DATA target;
    BOOL found = GetFileAttributesExA(path, GetFileExInfoStandard, &target);
    DWORD error = GetLastError();
    DWORD attributes = found ? target.dwFileAttributes : INVALID_FILE_ATTRIBUTES;
    if (IsFullPath(path)) *held = std::make_shared<const TargetLook>(TargetLook{path, attributes, error});
    if (!found || (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)))
        return false;
    BY_HANDLE_FILE_INFORMATION source;
    if (!GetFileInformationByHandle(from.file, &source)) return false;
    ULONGLONG sourceSize = (static_cast<ULONGLONG>(source.nFileSizeHigh) << 32) | source.nFileSizeLow;
    if (from.kind == Kind::compressed) sourceSize = from.length;
    ULONGLONG targetSize = (static_cast<ULONGLONG>(target.nFileSizeHigh) << 32) | target.nFileSizeLow;
    return sourceSize == targetSize && CompareFileTime(&source.ftLastWriteTime, &target.ftLastWriteTime) == 0;
}

}  // namespace

BOOL landing::HasSizeAndTime(INT source, LPCSTR path, stage::HeldLook* held)
{
    Entry* from = win32_lz::Handles().Find(source);
    return from && LooksUnchanged(*from, path, held);
}

BOOL landing::IsUnchanged(INT source, LPCSTR path, stage::HeldLook* held)
{
    Entry* from = win32_lz::Handles().Find(source);
    if (!from || !LooksUnchanged(*from, path, held)) return FALSE;
    Win32Handle file(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.Valid() || GetFileType(file.Get()) != FILE_TYPE_DISK) return FALSE;
    win32_lz::DiskReader actual(file.Get(), 0);
    if (from->kind == Kind::compressed) {
        win32_lz::ExpansionReader expansion(from->lz.Get());
        return same_content::SameBytes(expansion, actual);
    }
    win32_lz::DiskReader expected(from->file, 0);
    return same_content::SameBytes(expected, actual);
}

// The staged file stays where it was put; the reason of the refusal stays.
in_use::Placement in_use::PlaceStaged(INT target)
{
    Entry* entry = win32_lz::Handles().Find(target);
    if (!entry || entry->kind != Kind::target || entry->staged.empty()) return Placement::notPlaced;
    std::string reason = failure::LastReason();
    Placement placed = win32_in_use::PlaceStaged(entry->staged, entry->target);
    if (placed == Placement::notPlaced) {
        win32_staging::RemoveStaged(entry->staged);
        failure::Keep(reason);
        if (entry->openRefusal) placed = Placement::notOpened;
    }
    entry->staged.clear();
    return placed;
}
