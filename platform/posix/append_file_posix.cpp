// Log files: appended to with O_APPEND, so each write lands whole at the
// end whoever else appends; opened without following a link and without
// blocking on a FIFO, then held only when regular.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/append_file.h"
#include "platform/failure.h"
#include "platform/posix/native_path.h"

std::intptr_t appendfile::Open(LPCSTR path)
{
    int fd = open(posix::NativePath(path).c_str(),
                  O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        // O_NOFOLLOW's ELOOP says "too many levels", which is not why.
        if (errno == ELOOP) failure::Keep("it is a symbolic link");
        else failure::KeepLastSystemError();
        return -1;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || fcntl(fd, F_SETFL, O_APPEND) != 0) {
        failure::Keep("it is not a regular file");
        close(fd);
        return -1;
    }
    return fd;
}

BOOL appendfile::Write(std::intptr_t file, const char* data, std::size_t size)
{
    while (size > 0) {
        ssize_t n = write(static_cast<int>(file), data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return FALSE;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return TRUE;
}

void appendfile::Close(std::intptr_t file) { close(static_cast<int>(file)); }
