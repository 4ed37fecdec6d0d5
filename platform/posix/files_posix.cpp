// The runtime library's file functions and the file services of KERNEL32.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "native_path.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/start_directory.h"
#include "platform/sys.h"
#include "platform/would.h"
#include "staged_file.h"
#include "system_calls.h"
#include "target_folders.h"

using posix::NativePath;

namespace {

// A failed call: its errno, kept as the reason, and its result.
int Failed(int error, int result)
{
    errno = error;
    failure::KeepSystemError(static_cast<unsigned long>(error));
    return result;
}

}  // namespace

int sys::_access(const char* path, int mode)
{
    std::string native = NativePath(path);
    if (mode & 2) {
        if (posix::IsReadOnly(native)) {
            errno = EACCES;
            return -1;
        }
    }
    return access(native.c_str(), F_OK) == 0 ? 0 : -1;
}

int sys::_mkdir(const char* path)
{
    std::string native = NativePath(path);
    std::string name = posix::NamePart(native);
    posix::FolderFd parent = posix::OpenFolder(posix::DirectoryPart(native));
    if (!parent) return Failed(errno, -1);
    if (posix::calls::MkdirAt(parent->Get(), name.empty() ? "." : name.c_str(), 0777) != 0) return Failed(errno, -1);
    posix::NoteCreated(native);
    return 0;
}

namespace {

// The entry whose mode _chmod changes: in its folder, never a link. -1,
// the reason kept, where there is none.
int ModeEntry(const char* path, posix::FolderFd* folder, std::string* name, struct stat* info)
{
    std::string native = NativePath(path);
    *name = posix::NamePart(native);
    *folder = posix::OpenFolder(posix::DirectoryPart(native));
    if (!*folder) return Failed(errno, -1);
    if (name->empty()) return Failed(EISDIR, -1);
    if (fstatat((*folder)->Get(), name->c_str(), info, AT_SYMLINK_NOFOLLOW) != 0) return Failed(errno, -1);
    if (S_ISLNK(info->st_mode)) return Failed(EPERM, -1);
    return 0;
}

}  // namespace

// Never through a link, at the name or on the way to it: a link planted
// there must not hand another file's permissions to whoever planted it.
int sys::_chmod(const char* path, int mode)
{
    posix::FolderFd folder;
    std::string name;
    struct stat info;
    if (ModeEntry(path, &folder, &name, &info) != 0) return -1;
    mode_t bits = info.st_mode & 07777;
    bits = (mode & _S_IWRITE) ? (bits | S_IWUSR) : (bits & ~(S_IWUSR | S_IWGRP | S_IWOTH));
    return posix::calls::FChmodAt(folder->Get(), name.c_str(), bits) == 0 ? 0 : Failed(errno, -1);
}

// Only the file's owner, or root, may change its mode.
int would::MakeWritable(LPCSTR path)
{
    posix::FolderFd folder;
    std::string name;
    struct stat info;
    if (ModeEntry(path, &folder, &name, &info) != 0) return -1;
    if (geteuid() != 0 && info.st_uid != geteuid()) return Failed(EPERM, -1);
    return 0;
}

namespace {

// What DeleteFileA refuses before it unlinks: nothing there, a directory,
// a read-only file.
BOOL MayDelete(const std::string& native)
{
    struct stat info;
    if (lstat(native.c_str(), &info) != 0) return Failed(errno, FALSE);
    if (S_ISDIR(info.st_mode)) return Failed(EISDIR, FALSE);
    if (posix::IsReadOnly(native)) return Failed(EACCES, FALSE);
    return TRUE;
}

}  // namespace

// As DeleteFileA refuses, and where the folder may not be written.
BOOL would::Delete(LPCSTR path)
{
    std::string native = NativePath(path);
    if (!MayDelete(native)) return FALSE;
    if (access(posix::DirectoryPart(native).c_str(), W_OK | X_OK) != 0) return Failed(errno, FALSE);
    return TRUE;
}

namespace {

// The process's current directory as Windows keeps it: a text, not an
// inode. The lock keeps the text and the directory itself in step.
std::mutex g_currentLock;
std::string g_currentDirectory;

// The directory the process is in, by its full path; "" with errno set where
// the system cannot tell it (removed, or above a directory that cannot be
// read), never a guess.
std::string WorkingDirectory()
{
    std::unique_ptr<char, decltype(&std::free)> path(getcwd(nullptr, 0), &std::free);
    return path ? path.get() : "";
}

// "." and ".." parts resolved by text, as Windows does, so that ".." after
// entering a linked directory leads back where it came from.
std::string LexicallyNormal(const std::string& path)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string normal;
    for (const std::string& part : parts) normal += "/" + part;
    return normal.empty() ? "/" : normal;
}

}  // namespace

DWORD sys::GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

int sys::localtime_s(std::tm* result, const std::time_t* time) { return localtime_r(time, result) ? 0 : errno; }

int sys::gmtime_s(std::tm* result, const std::time_t* time) { return gmtime_r(time, result) ? 0 : errno; }

BOOL files::IsDirectory(LPCSTR path)
{
    std::string native = NativePath(path);
    struct stat info;
    if (native.empty()) return Failed(ENOENT, FALSE);
    if (stat(native.c_str(), &info) != 0) return Failed(errno, FALSE);
    if (!S_ISDIR(info.st_mode)) return Failed(ENOTDIR, FALSE);
    return TRUE;
}

BOOL sys::SetCurrentDirectoryA(LPCSTR path)
{
    std::string native = NativePath(path);
    if (native.empty()) return Failed(ENOENT, FALSE);
    std::lock_guard<std::mutex> hold(g_currentLock);
    if (native[0] != '/' && g_currentDirectory.empty()) {
        g_currentDirectory = WorkingDirectory();
        if (g_currentDirectory.empty()) return Failed(errno, FALSE);
    }
    std::string target = LexicallyNormal(native[0] == '/' ? native : g_currentDirectory + "/" + native);
    if (chdir(target.c_str()) != 0) return Failed(errno, FALSE);
    g_currentDirectory = target;
    return TRUE;
}

BOOL sys::DeleteFileA(LPCSTR path)
{
    std::string native = NativePath(path);
    if (!MayDelete(native)) return FALSE;
    if (unlink(native.c_str()) != 0) return Failed(errno, FALSE);
    posix::NoteRemoved(native);
    return TRUE;
}

BOOL files::GetIdentity(LPCSTR path, Identity* identity)
{
    struct stat info;
    if (stat(NativePath(path).c_str(), &info) != 0) return FALSE;
    *identity = Identity();
    identity->volume = static_cast<std::uint64_t>(info.st_dev);
    identity->file[0] = static_cast<std::uint64_t>(info.st_ino);
    return TRUE;
}

BOOL files::IsSameFile(LPCSTR first, LPCSTR second)
{
    Identity a;
    Identity b;
    // The second first: a copy's target is often missing, and then one
    // look is enough.
    return GetIdentity(second, &b) && GetIdentity(first, &a) && a == b;
}

BOOL startdir::IsRelative(LPCSTR path) { return path && *path && *path != '/' && *path != '\\'; }

namespace {

std::string g_startDirectory;

}  // namespace

void startdir::Record() { g_startDirectory = WorkingDirectory(); }

LPCSTR startdir::Path()
{
    if (g_startDirectory.empty()) Record();
    return g_startDirectory.c_str();
}

std::string startdir::Resolve(LPCSTR path)
{
    if (!IsRelative(path)) return path ? path : "";
    std::string start = Path();
    // Where the system cannot tell the start directory a relative path
    // names no place: "", which every open refuses, and not one found by
    // a guess.
    if (start.empty()) return "";
    return start + (start.back() == '/' ? "" : "\\") + path;
}

int sys::_mbsicmp(LPCSTR first, LPCSTR second)
{
    auto fold = [](unsigned char ch) { return (ch >= 'A' && ch <= 'Z') ? ch + ('a' - 'A') : ch; };
    const unsigned char* a = reinterpret_cast<const unsigned char*>(first);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(second);
    while (*a && fold(*a) == fold(*b)) {
        ++a;
        ++b;
    }
    return fold(*a) - fold(*b);
}
