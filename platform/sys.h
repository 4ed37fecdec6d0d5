// The system services the update engine and the framework call: profile
// files, the Windows directories, the current directory, file deletion and
// identity, the LZ expansion functions, the runtime library's file
// functions, threads and window messages.
//
// Paths are 8-bit texts in the engine's Windows form (backslashes); each
// backend turns them into what its file system takes. Results follow the
// Win32 and C runtime functions of the same names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// Values that land in one profile file together: each is written as
// WritePrivateProfileStringA writes it, in turn, into one staged copy of the
// file, which then replaces the file in one step. So the file shows all of
// them or none, also after a kill; a copy that comes out unchanged replaces
// nothing. FALSE, with the reason kept, when any of them cannot be written:
// the file is then as it was.
struct ProfileWrite {
    std::string section;
    std::string key;
    std::string value;
};
BOOL WriteProfileValuesTogether(const std::vector<ProfileWrite>& writes, LPCSTR fileName);

// Full paths without a trailing separator; the length, or the size needed
// when the buffer is too small.
UINT GetWindowsDirectoryA(LPSTR buffer, UINT size);
UINT GetSystemDirectoryA(LPSTR buffer, UINT size);

// A row of the usage text: a name and what it stands for.
struct UsageItem {
    LPCSTR name;
    LPCSTR meaning;
};
// The environment variables the backend reads, each with its default, and
// the signals that close the program; none on Windows.
std::vector<UsageItem> EnvironmentVariables();
std::vector<UsageItem> CloseSignals();

// The lock a run holds on one directory (the installation, a Windows
// directory) for its whole work, so that two runs sharing a directory never
// work at once. The system releases it when the process ends, also when it
// is killed. POSIX: flock on the directory itself, so no file is added; a
// directory that does not exist yet is made first where its parent exists,
// else locked through the nearest one above it that does. Win32: a named
// mutex of the directory's full path. Used by one thread.
//
// A shared lock (a dry run's) makes no directory and keeps out no other
// shared one, only a run that writes. POSIX: a shared flock. Win32 named
// mutexes have no shared form: Take waits as for the mutex, then lets it
// go at once, so that the plan begins after a writing run has ended and
// holds back none that starts later.
class RunLock {
public:
    // Opens the lock of directory; nothing is taken yet.
    explicit RunLock(LPCSTR directory, BOOL shared = FALSE);
    ~RunLock();
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

    // FALSE when the lock cannot be had at all; the reason is then
    // LastFailureReason's, as the constructor left it.
    BOOL IsOpen() const;
    // Equal for two directories that share one lock. Locks are taken in the
    // order of their keys, so that two runs never wait for each other.
    const std::string& Key() const { return m_key; }
    // Takes the lock, waiting at most milliseconds for its holder; TRUE
    // once it is held (until the object ends).
    BOOL Take(DWORD milliseconds);
    // POSIX: TRUE when the constructor made the directory (shared: when it
    // is missing, for a lock that writes would make it); Win32 makes none.
    BOOL MadeDirectory() const { return m_made; }

private:
    std::intptr_t m_handle;
    std::string m_key;
    BOOL m_held = FALSE;
    BOOL m_shared = FALSE;
    BOOL m_made = FALSE;
};

BOOL SetCurrentDirectoryA(LPCSTR path);
DWORD GetCurrentProcessId();
// TRUE when path names a directory (links followed); else FALSE with
// LastFailureReason telling why not.
BOOL IsExistingDirectory(LPCSTR path);
BOOL DeleteFileA(LPCSTR path);

// The directory the process started in, recorded by the entry point before
// anything can move the current directory (else at the first call).
void RecordStartDirectory();
LPCSTR GetStartDirectory();

// path as it resolves in the start directory, so that it no longer moves
// with the current directory: a relative one joined to that directory. On
// Windows "\x" takes the start directory's drive and "C:x" the start
// directory when that is on C:, else drive C:'s own current directory. A
// full path, and "", as given. Where the system cannot tell the start
// directory (POSIX: removed, or below one that cannot be read), a relative
// path gives "".
std::string FromStartDirectory(LPCSTR path);

// TRUE for a path that does not name a place by itself ("x", ".\x"), which
// then resolves against the current directory.
BOOL IsRelativePath(LPCSTR path);

// TRUE when both paths exist and name one file (by identity, not by text).
BOOL IsSameFile(LPCSTR first, LPCSTR second);

// A log file opened for appending, created when missing; never through a
// symbolic link, and only when it is a regular file; -1 when it cannot be.
// Each AppendToFile goes to the end of the file in one write, so lines of
// two writers never mix.
std::intptr_t OpenAppendFile(LPCSTR path);
BOOL AppendToFile(std::intptr_t file, const char* data, std::size_t size);
void CloseAppendFile(std::intptr_t file);

// Who a file or directory is, links followed: its volume and its number on
// that volume. Where the number is not known to be unique (a 64-bit file
// index, which ReFS does not keep unique; the full 128-bit ID is taken
// where the file system has one), also its size and last-write time, so
// that two files sharing a number still differ. FALSE when it cannot be
// asked.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t file[2] = {0, 0};
    std::uint64_t size = 0;
    std::uint64_t written = 0;
    bool operator==(const FileIdentity& other) const
    {
        return volume == other.volume && file[0] == other.file[0] && file[1] == other.file[1] &&
               size == other.size && written == other.written;
    }
};
BOOL GetFileIdentity(LPCSTR path, FileIdentity* identity);

// One status line at the foot of a terminal: the columns it may use now,
// 0 when standard error is no terminal or TERM is unset or "dumb" (on
// Windows always 0). DrawStatusLine
// replaces the line shown, "" erases it; a message written to standard
// error meanwhile erases it first.
int StatusLineWidth();
void DrawStatusLine(LPCSTR text);

// ASCII letters compare without regard to case; 0 when equal.
int _mbsicmp(LPCSTR first, LPCSTR second);

// LZ expansion. A handle is 0 or more, an error a negative LZERROR_ code.
// An open with OF_CREATE creates or empties the file named and never turns
// to its twin name (lz_common.h), as LZ32 can.
INT LZOpenFileA(LPSTR fileName, LPOFSTRUCT openInfo, WORD style);
LONG LZCopy(INT source, INT target);
void LZClose(INT handle);
// A target that is replaced in one step, or not at all. LZOpenStagedA
// refuses what an OF_CREATE open refuses and opens a temporary file in the
// target's directory instead of the target (a link at the target's name is
// replaced, not followed; a character device is written as it is).
// LZCopy writes it; LZCommitStaged gives it the target's attributes (a new
// target: the source's permissions) and puts it in the target's place, or
// returns FALSE with the target as it was. LZClose of a target that was not
// committed removes the temporary file.
INT LZOpenStagedA(LPSTR fileName, LPOFSTRUCT openInfo);
BOOL LZCommitStaged(INT target);
// Copies made ahead: the number of helper threads a tree copy may use to
// open, stage and fill the next files of a directory while its own thread
// decides and commits each in turn; 0 copies one file at a time. POSIX:
// WENDRAKE_COPY_THREADS when set, else one fewer than the processors the
// process may run on, at most 4; either way no more than the open-file limit
// leaves room for beside the update's own descriptors. Win32: 0, since LZ32
// keeps its handles in one table without a lock.
unsigned CopyAheadThreads();
// The bytes of file content LZCopy has written in this process so far, from
// any thread, counting those of copies still under way (written in pieces
// of at most 16 MiB), for a progress display.
unsigned long long LZBytesWritten();
// LZOpenStagedA for a copy made ahead of its turn, callable from any thread:
// its temporary file has no name until it is committed, so that several can
// be open in one directory and a killed run leaves none behind. A device is
// refused (it would be written at once). LZCommitStaged then looks at the
// target again as LZOpenStagedA would, the files committed before it having
// landed: the spelling of its name, whether it exists, its attributes; where
// that open would refuse it or write it as a device, or where the target is
// now the copy's source itself (by identity, links followed), it returns
// FALSE and keeps no reason, the target as it was. Win32 refuses every target, its
// CopyAheadThreads() being 0.
INT LZOpenStagedAheadA(LPSTR fileName, LPOFSTRUCT openInfo);
// TRUE when path exists and is the file that the open source `source`
// reads, links followed, as IsSameFile tells for the name it was opened
// by. What it learns of path serves the LZOpenStagedA of the same name
// that follows, so that a copy looks at its target once.
BOOL LZIsSameFile(INT source, LPCSTR path);
// 1 and the name a compressed file's header records (the name itself for a
// plain file); -1 when the file cannot be opened, leaving `expanded` alone.
INT GetExpandedNameA(LPSTR fileName, LPSTR expanded);

// Files in use. On Windows a file that another process holds open without
// the sharing a replacement needs, a running program's image and a loaded
// library cannot be replaced or deleted while that lasts; POSIX replaces
// and deletes open files, so there no file is ever in use.
//
// TRUE when this thread's last failed LZCommitStaged or DeleteFileA failed
// because the file was in use: the same call may succeed later. A commit
// so refused keeps its staged file for that call or for LZPlaceInUse.
BOOL LastFailureInUse();
// Where a file in use was put.
enum class Placement {
    movedAside,  // the old file renamed aside, under a unique dot name in its
                 // folder, and deleted at restart or by a later run that
                 // finds it free; the new one (if any) under the name
    atRestart,   // the change scheduled for the next restart
    notOpened,   // neither could be done; the target could not be opened for writing
    notPlaced,   // neither could be done
};
// A staged target whose commit was refused as in use: moved aside, else
// the staged file kept under a unique dot name in the target's folder and
// scheduled to replace the target at restart. Where neither works the
// staged file is removed and the reason of the refusal kept.
Placement LZPlaceInUse(INT target);
// A file whose deletion was refused as in use: moved aside, else scheduled
// for deletion at restart under its name; notPlaced, the reason of the
// refusal kept, where neither works.
Placement DeleteInUse(LPCSTR path);
// The calling thread paused.
void Sleep(DWORD milliseconds);

int _access(const char* path, int mode);
int _mkdir(const char* path);
// Win32, for TargetDirectory: whether a target directory that is there may
// be written into: FALSE, with the reason kept, where it is a reparse point
// not owned by the Administrators group, SYSTEM or the running account.
BOOL IsTrustedTargetDirectory(LPCSTR path);

// A tree level's target directory: found, or made when missing (its
// parent must be there), and held while the object lives. POSIX: every
// file of the level is then staged and put in place in the directory held,
// whatever is renamed or linked at its path meanwhile, and a link at a
// folder's name on the way is followed only when root or the running user
// owns it; any other counts as a directory that cannot be made. Win32
// holds nothing, and a directory that is there counts as not there where
// IsTrustedTargetDirectory refuses it.
class TargetDirectory {
public:
    explicit TargetDirectory(LPCSTR path);
    ~TargetDirectory();
    TargetDirectory(const TargetDirectory&) = delete;
    TargetDirectory& operator=(const TargetDirectory&) = delete;

    // FALSE when it is neither there nor could be made; the reason is kept.
    // A file of the name counts as there (the copies into it fail).
    BOOL IsThere() const { return m_there; }
    BOOL WasMade() const { return m_made; }

private:
    std::intptr_t m_handle;
    BOOL m_made;
    BOOL m_there;
};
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

// Why this thread's last failed call above failed, in the system's words
// (strerror's text on POSIX, FormatMessage's for GetLastError on Win32),
// kept by that call; "" when it failed for no reason of the system's.
std::string LastFailureReason();

// Where the backends tell of a failure they go on after (a last-write time
// or attributes not set on a copy, a temporary file not removed): the text
// and the system's reason. Callable from any thread; nullptr tells no one.
using WarningHandler = void (*)(LPCSTR text, LPCSTR reason);
void SetWarningHandler(WarningHandler handler);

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
