// The run lock is flock on the directory itself, so no file is added there;
// the kernel releases it when the process ends, however.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "native_path.h"
#include "platform/failure.h"
#include "platform/run_lock.h"

namespace {

int OpenDirectory(const std::string& path) { return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY); }

// The directory at path, made first when it is missing and its parent is
// there; else (also where it cannot be made) the nearest directory above
// it that exists.
int OpenLockedDirectory(std::string path)
{
    int fd = OpenDirectory(path);
    if (fd >= 0 || errno != ENOENT) return fd;
    if (mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) {
        fd = OpenDirectory(path);
        if (fd >= 0 || errno != ENOENT) return fd;
    }
    for (;;) {
        std::string::size_type slash = path.find_last_of('/');
        if (slash == std::string::npos) {
            path = ".";
        } else {
            path = slash == 0 ? "/" : path.substr(0, slash);
        }
        fd = OpenDirectory(path);
        if (fd >= 0 || errno != ENOENT || path == "/" || path == ".") return fd;
    }
}

}  // namespace

locks::RunLock::RunLock(LPCSTR directory) : m_handle(-1)
{
    std::string path = posix::NativePath(directory);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    int fd = OpenLockedDirectory(path);
    if (fd < 0) {
        failure::KeepLastSystemError();
        return;
    }
    struct stat info;
    if (fstat(fd, &info) != 0) {
        failure::KeepLastSystemError();
        close(fd);
        return;
    }
    char key[40];
    std::snprintf(key, sizeof key, "%016llx:%016llx", static_cast<unsigned long long>(info.st_dev),
                  static_cast<unsigned long long>(info.st_ino));
    m_key = key;
    m_handle = fd;
}

locks::RunLock::~RunLock()
{
    if (m_handle >= 0) close(static_cast<int>(m_handle));
}

BOOL locks::RunLock::IsOpen() const { return m_handle >= 0; }

BOOL locks::RunLock::Take(DWORD milliseconds)
{
    if (m_handle < 0) return FALSE;
    if (m_held) return TRUE;
    // flock has no time limit of its own: tried every 10 ms.
    const DWORD step = 10;
    for (DWORD waited = 0;; waited += step) {
        if (flock(static_cast<int>(m_handle), LOCK_EX | LOCK_NB) == 0) return m_held = TRUE;
        if (errno != EWOULDBLOCK && errno != EINTR) {
            failure::KeepLastSystemError();
            return FALSE;
        }
        if (waited >= milliseconds) return FALSE;
        struct timespec pause = {0, static_cast<long>(step) * 1000000L};
        nanosleep(&pause, nullptr);
    }
}
