// The plain system calls behind posix::calls, for the program.
#include "platform/posix/system_calls.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace posix::calls {

int Open(const char* path, int flags, mode_t mode) { return open(path, flags, mode); }
int OpenAt(int directory, const char* path, int flags, mode_t mode) { return openat(directory, path, flags, mode); }
// Reads at the given offset without moving the descriptor's own position.
ssize_t PRead(int fd, void* buffer, std::size_t size, off_t offset) { return pread(fd, buffer, size, offset); }
ssize_t Write(int fd, const void* data, std::size_t size) { return write(fd, data, size); }
ssize_t CopyFileRange(int in, off_t* inOffset, int out, off_t* outOffset, std::size_t size)
{
    // A null offset uses and advances that descriptor's position; fewer bytes than asked may be
    // copied.
    return copy_file_range(in, inOffset, out, outOffset, size, 0);
}
int RenameAt(int fromDirectory, const char* from, int toDirectory, const char* to, unsigned flags)
{
    // renameat takes no flags; this form can, for instance, refuse to replace an existing name
    // with RENAME_NOREPLACE.
    return renameat2(fromDirectory, from, toDirectory, to, flags);
}
int LinkAt(int fromDirectory, const char* from, int toDirectory, const char* to, int flags)
{
    return linkat(fromDirectory, from, toDirectory, to, flags);
}
int MkdirAt(int directory, const char* name, mode_t mode) { return mkdirat(directory, name, mode); }
// Unlike the mode given to open or mkdirat, this one is not reduced by the umask.
int FChmod(int fd, mode_t mode) { return fchmod(fd, mode); }
int FChown(int fd, uid_t owner, gid_t group) { return fchown(fd, owner, group); }
int FChmodAt(int directory, const char* name, mode_t mode)
{
    // The flag keeps a link's target from having its mode changed.
    return fchmodat(directory, name, mode, AT_SYMLINK_NOFOLLOW);
}
int FSetXattr(int fd, const char* name, const void* value, std::size_t size)
{
    // Flags of 0 create the attribute or replace its value.
    return fsetxattr(fd, name, value, size, 0);
}

// Null times set both stamps to now.
int FUtimens(int fd, const struct timespec times[2]) { return futimens(fd, times); }
int UnlinkAt(int directory, const char* name, int flags) { return unlinkat(directory, name, flags); }
// Flushes the content and the size needed to read it back, but not necessarily the timestamps.
int DataSync(int fd) { return fdatasync(fd); }

}  // namespace posix::calls
