// posix::calls that fail when faults::Arm says so, else make the call.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "faults.h"
#include "platform/posix/system_calls.h"

namespace faults {

namespace {

constexpr int kKindCount = sizeof kKinds / sizeof kKinds[0];
std::atomic<long> g_made[kKindCount];
std::atomic<int> g_armedKind{0};
std::atomic<long> g_armedNth{0};

int ErrorOf(Kind kind)
{
    switch (kind) {
    case Kind::write:
        return ENOSPC;
    case Kind::read:
        return EIO;
    case Kind::chmod:
        return EPERM;
    default:
        return EACCES;
    }
}

// TRUE when this call is the one to fail; errno is then set.
bool Fails(Kind kind)
{
    long made = ++g_made[static_cast<int>(kind)];
    if (g_armedKind != static_cast<int>(kind) || made != g_armedNth) return false;
    errno = ErrorOf(kind);
    return true;
}

}  // namespace

const char* Name(Kind kind)
{
    static const char* const names[] = {"open", "read", "write", "rename", "mkdir", "chmod"};
    return names[static_cast<int>(kind)];
}

void Arm(Kind kind, long nth)
{
    for (auto& made : g_made) made = 0;
    g_armedKind = static_cast<int>(kind);
    g_armedNth = nth;
}

long Made(Kind kind) { return g_made[static_cast<int>(kind)]; }

}  // namespace faults

namespace posix::calls {

using faults::Fails;
using faults::Kind;

int Open(const char* path, int flags, mode_t mode) { return Fails(Kind::open) ? -1 : open(path, flags, mode); }
int OpenAt(int directory, const char* path, int flags, mode_t mode)
{
    return Fails(Kind::open) ? -1 : openat(directory, path, flags, mode);
}
ssize_t PRead(int fd, void* buffer, std::size_t size, off_t offset)
{
    return Fails(Kind::read) ? -1 : pread(fd, buffer, size, offset);
}
ssize_t Write(int fd, const void* data, std::size_t size) { return Fails(Kind::write) ? -1 : write(fd, data, size); }
ssize_t CopyFileRange(int in, off_t* inOffset, int out, off_t* outOffset, std::size_t size)
{
    return Fails(Kind::write) ? -1 : copy_file_range(in, inOffset, out, outOffset, size, 0);
}
int RenameAt(int fromDirectory, const char* from, int toDirectory, const char* to)
{
    return Fails(Kind::rename) ? -1 : renameat(fromDirectory, from, toDirectory, to);
}
int Mkdir(const char* path, mode_t mode) { return Fails(Kind::mkdir) ? -1 : mkdir(path, mode); }
int Chmod(const char* path, mode_t mode) { return Fails(Kind::chmod) ? -1 : chmod(path, mode); }
int FChmod(int fd, mode_t mode) { return Fails(Kind::chmod) ? -1 : fchmod(fd, mode); }

}  // namespace posix::calls
