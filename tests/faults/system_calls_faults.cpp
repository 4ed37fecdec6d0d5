// posix::calls that fail when faults::Arm says so, else make the call.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "faults.h"
#include "platform/posix/system_calls.h"

namespace faults {

namespace {

// The wrappers other than DataSync ask Fails before the real call; it counts the call by kind and
// decides from the armed state whether to return -1 with errno set instead. Arm picks the call by
// its number and ArmFor by its file, with g_forFile choosing between the two. Refusals of links,
// swaps and unnamed files are decided separately, in the wrappers themselves. The file's kind, key
// and identity and the two callbacks are plain variables, so set them only while no other thread
// is making calls.
constexpr int kKindCount = static_cast<int>(Kind::chown) + 1;  // kKinds and the rest
std::atomic<long> g_made[kKindCount];
std::atomic<long> g_unnamedElsewhere{0};
std::thread::id g_armingThread;
std::atomic<bool> g_refuseUnnamed{false};
std::atomic<long> g_refuseUnnamedElsewhere{0};
// Counts start at 1, so 0 here means that no call of the kind is to fail.
std::atomic<long> g_armedNth[kKindCount];
std::atomic<int> g_linkError{0};
std::atomic<int> g_swapError{0};
std::atomic<int> g_killKind{-1};
std::atomic<long> g_killNth{0};

// Open, rename, mkdir and unlink have no case of their own and fail with EACCES.
int ErrorOf(Kind kind)
{
    switch (kind) {
    case Kind::write:
        return ENOSPC;
    case Kind::read:
        return EIO;
    case Kind::chmod:
    case Kind::chown:
    case Kind::time:
        return EPERM;
    case Kind::xattr:
        return ENOTSUP;
    default:
        return EACCES;
    }
}

// The file whose calls of one kind all fail (ArmFor): set while no call is
// made, read by the calls of any thread.
std::atomic<bool> g_forFile{false};
Kind g_fileKind;
// What the key is compared with depends on the kind: the last part of a path for open, rename,
// mkdir, chmod and unlink, the first bytes of the data for write, the attribute's name for xattr,
// the size in decimal for time. For read it is a path, which ArmFor turns into g_fileIdentity.
std::string g_fileKey;
struct stat g_fileIdentity;

// TRUE when this call is the one to fail; errno is then set. `concerns`
// tells whether the call is the armed file's.
template <typename Concerns>
bool Fails(Kind kind, Concerns concerns)
{
    // Failed calls are counted too. After Arm(Kind::write, 3) writes 1 and 2 are made, the third
    // fails and the fourth is made again. The atomic increment gives each call its own number, so
    // just one thread gets the armed one.
    long made = ++g_made[static_cast<int>(kind)];
    // The process dies before the nth call is made, so that call leaves no trace on the disk.
    if (g_killKind == static_cast<int>(kind) && made == g_killNth) raise(SIGKILL);
    bool fails = g_forFile ? g_fileKind == kind && concerns()
                           : made == g_armedNth[static_cast<int>(kind)];
    // Set after concerns() has run, since its own fstat or pread may change errno.
    if (fails) errno = ErrorOf(kind);
    return fails;
}

// For calls that are not matched to a file: Arm can make them fail, ArmFor cannot.
bool Fails(Kind kind)
{
    return Fails(kind, [] { return false; });
}

// The folder is ignored: the key "a.txt" matches both "a.txt" and "dir/a.txt", while a key with a
// slash in it matches nothing.
bool NamesFile(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return g_fileKey == (slash ? slash + 1 : path);
}

// A descriptor does not tell its path, so device and inode are compared, which also holds after a
// rename.
bool IsFile(int fd)
{
    struct stat info;
    return fstat(fd, &info) == 0 && info.st_dev == g_fileIdentity.st_dev && info.st_ino == g_fileIdentity.st_ino;
}

bool BeginsWithKey(const void* data, std::size_t size)
{
    return size >= g_fileKey.size() && std::memcmp(data, g_fileKey.data(), g_fileKey.size()) == 0;
}

}  // namespace

const char* Name(Kind kind)
{
    // Indexed by the kind's number, so the order must be that of the enumerators. A kind added
    // after chown needs a name here and a new kKindCount.
    static const char* const names[] = {"open",  "read", "write", "rename", "mkdir",
                                        "chmod", "xattr", "time", "unlink", "chown"};
    return names[static_cast<int>(kind)];
}

// Numbers count from this call on. It also ends an ArmFor, a KillAt and a
// RefuseUnnamedMadeElsewhere, but leaves RefuseLinks, RefuseSwaps and RefuseUnnamedFiles in force.
void Arm(Kind kind, long nth, Kind also, long alsoNth)
{
    g_killKind = -1;
    g_forFile = false;
    g_unnamedElsewhere = 0;
    g_refuseUnnamedElsewhere = 0;
    g_armingThread = std::this_thread::get_id();
    for (auto& made : g_made) made = 0;
    for (auto& armed : g_armedNth) armed = 0;
    g_armedNth[static_cast<int>(kind)] = nth;
    // The short form of Arm passes the same kind twice with 0, which must not overwrite the number
    // just stored.
    if (alsoNth != 0) g_armedNth[static_cast<int>(also)] = alsoNth;
}

void Arm(Kind kind, long nth) { Arm(kind, nth, kind, 0); }

long Made(Kind kind) { return g_made[static_cast<int>(kind)]; }

long UnnamedMadeElsewhere() { return g_unnamedElsewhere; }

void ArmFor(Kind kind, const std::string& key)
{
    g_forFile = false;
    g_unnamedElsewhere = 0;
    g_refuseUnnamedElsewhere = 0;
    g_armingThread = std::this_thread::get_id();
    for (auto& made : g_made) made = 0;
    g_fileKind = kind;
    g_fileKey = key;
    // If the file cannot be found, the identity of an earlier arming must not stay behind.
    if (kind == Kind::read && stat(key.c_str(), &g_fileIdentity) != 0) g_fileIdentity = {};
    // Raised last, so that a call that sees the flag also sees the kind, key and identity stored
    // above.
    g_forFile = true;
}

void RefuseLinks(int error) { g_linkError = error; }

void RefuseSwaps(int error) { g_swapError = error; }

std::function<void(int, const char*)> g_changing;
std::function<void(int)> g_synced;

void WatchChanges(std::function<void(int folder, const char* name)> changing, std::function<void(int fd)> synced)
{
    g_changing = std::move(changing);
    g_synced = std::move(synced);
}

void Changing(int folder, const char* name)
{
    if (g_changing) g_changing(folder, name);
}

// Arm with 0 clears the counters without arming a failure. The number is stored before the kind,
// so no call can meet the new kind with an old number.
void KillAt(Kind kind, long nth)
{
    Arm(kind, 0);
    g_killNth = nth;
    g_killKind = static_cast<int>(kind);
}

void RefuseUnnamedFiles(bool refuse) { g_refuseUnnamed = refuse; }

// Call it after Arm or ArmFor, as both clear it. The count restarts here, and 0 refuses none.
void RefuseUnnamedMadeElsewhere(long nth)
{
    g_armingThread = std::this_thread::get_id();
    g_unnamedElsewhere = 0;
    g_refuseUnnamedElsewhere = nth;
}

}  // namespace faults

namespace posix::calls {

using faults::BeginsWithKey;
using faults::Fails;
using faults::IsFile;
using faults::Kind;
using faults::NamesFile;
using faults::g_fileKey;

int Open(const char* path, int flags, mode_t mode)
{
    return Fails(Kind::open, [path] { return NamesFile(path); }) ? -1 : open(path, flags, mode);
}
int OpenAt(int directory, const char* path, int flags, mode_t mode)
{
    bool refused = false;
    // O_TMPFILE contains the bit of O_DIRECTORY, so all its bits are compared; a plain test for
    // nonzero would also take in the opening of a folder.
    if ((flags & O_TMPFILE) == O_TMPFILE && std::this_thread::get_id() != faults::g_armingThread)
        refused = ++faults::g_unnamedElsewhere == faults::g_refuseUnnamedElsewhere;
    // Decided ahead of Fails, so an unnamed file refused here does not count as an open.
    if ((flags & O_TMPFILE) == O_TMPFILE && (faults::g_refuseUnnamed || refused)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return Fails(Kind::open, [path] { return NamesFile(path); }) ? -1 : openat(directory, path, flags, mode);
}
ssize_t PRead(int fd, void* buffer, std::size_t size, off_t offset)
{
    return Fails(Kind::read, [fd] { return IsFile(fd); }) ? -1 : pread(fd, buffer, size, offset);
}
ssize_t Write(int fd, const void* data, std::size_t size)
{
    return Fails(Kind::write, [data, size] { return BeginsWithKey(data, size); }) ? -1 : write(fd, data, size);
}
// The data it copies begins at the source's offset.
ssize_t CopyFileRange(int in, off_t* inOffset, int out, off_t* outOffset, std::size_t size)
{
    // pread leaves the descriptor's position alone, so looking at the data does not disturb the
    // copy. A key longer than these 64 bytes never matches here.
    auto concerns = [in, inOffset] {
        char first[64];
        ssize_t count = pread(in, first, sizeof first, inOffset ? *inOffset : 0);
        return count > 0 && BeginsWithKey(first, static_cast<std::size_t>(count));
    };
    return Fails(Kind::write, concerns) ? -1 : copy_file_range(in, inOffset, out, outOffset, size, 0);
}
int RenameAt(int fromDirectory, const char* from, int toDirectory, const char* to, unsigned flags)
{
    // The new name decides, not the old one. LinkAt does the same and counts as a rename too.
    if (Fails(Kind::rename, [to] { return NamesFile(to); })) return -1;
    if (int error = faults::g_swapError; error && (flags & RENAME_EXCHANGE)) {
        errno = error;
        return -1;
    }
    // Reached only when no fault was injected, and before the change, so the watcher still sees
    // the folder as it was.
    faults::Changing(toDirectory, to);
    return renameat2(fromDirectory, from, toDirectory, to, flags);
}
int LinkAt(int fromDirectory, const char* from, int toDirectory, const char* to, int flags)
{
    if (Fails(Kind::rename, [to] { return NamesFile(to); })) return -1;
    if (int error = faults::g_linkError) {
        errno = error;
        return -1;
    }
    faults::Changing(toDirectory, to);
    return linkat(fromDirectory, from, toDirectory, to, flags);
}
int MkdirAt(int directory, const char* name, mode_t mode)
{
    if (Fails(Kind::mkdir, [name] { return NamesFile(name); })) return -1;
    faults::Changing(directory, name);
    return mkdirat(directory, name, mode);
}
int FChmod(int fd, mode_t mode) { return Fails(Kind::chmod) ? -1 : fchmod(fd, mode); }
int FChown(int fd, uid_t owner, gid_t group) { return Fails(Kind::chown) ? -1 : fchown(fd, owner, group); }
int FChmodAt(int directory, const char* name, mode_t mode)
{
    if (Fails(Kind::chmod, [name] { return NamesFile(name); })) return -1;
    return fchmodat(directory, name, mode, AT_SYMLINK_NOFOLLOW);
}
// ArmFor(Kind::xattr, name) fails the attribute of that name.
int FSetXattr(int fd, const char* name, const void* value, std::size_t size)
{
    if (Fails(Kind::xattr, [name] { return g_fileKey == name; })) return -1;
    return fsetxattr(fd, name, value, size, 0);
}

// Set after the content is written: the file's size tells which it is.
int FUtimens(int fd, const struct timespec times[2])
{
    auto concerns = [fd] {
        struct stat info;
        return fstat(fd, &info) == 0 && std::to_string(info.st_size) == g_fileKey;
    };
    return Fails(Kind::time, concerns) ? -1 : futimens(fd, times);
}
int UnlinkAt(int directory, const char* name, int flags)
{
    if (Fails(Kind::unlink, [name] { return NamesFile(name); })) return -1;
    faults::Changing(directory, name);
    return unlinkat(directory, name, flags);
}
int DataSync(int fd)
{
    int synced = fdatasync(fd);
    // Only a sync that succeeded is reported, while the descriptor is still open.
    if (synced == 0 && faults::g_synced) faults::g_synced(fd);
    return synced;
}

}  // namespace posix::calls
