// The system calls through which the POSIX backend opens, reads, writes,
// renames, links and removes, makes directories, changes permissions,
// owners and times, and waits for a journal's data to reach the disk: one
// seam, so that a test can make any one of them fail.
// The program links the plain calls (calls/system_calls.cpp); the fault
// tests link their own.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <cstddef>

namespace posix::calls {

int Open(const char* path, int flags, mode_t mode = 0);
int OpenAt(int directory, const char* path, int flags, mode_t mode = 0);
ssize_t PRead(int fd, void* buffer, std::size_t size, off_t offset);
ssize_t Write(int fd, const void* data, std::size_t size);
ssize_t CopyFileRange(int in, off_t* inOffset, int out, off_t* outOffset, std::size_t size);
// flags as renameat2 takes them (RENAME_NOREPLACE, RENAME_EXCHANGE).
int RenameAt(int fromDirectory, const char* from, int toDirectory, const char* to, unsigned flags = 0);
int LinkAt(int fromDirectory, const char* from, int toDirectory, const char* to, int flags);
int MkdirAt(int directory, const char* name, mode_t mode);
int FChmod(int fd, mode_t mode);
int FChown(int fd, uid_t owner, gid_t group);
int FChmodAt(int directory, const char* name, mode_t mode);  // the entry itself, never through a link
int FSetXattr(int fd, const char* name, const void* value, std::size_t size);
int FUtimens(int fd, const struct timespec times[2]);
int UnlinkAt(int directory, const char* name, int flags);
int DataSync(int fd);

}  // namespace posix::calls
