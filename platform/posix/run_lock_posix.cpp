// The run lock is flock on the Windows directory itself, so no file is
// added there; the kernel releases it when the process ends, however.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "native_path.h"
#include "platform/sys.h"

sys::RunLock::RunLock() : m_handle(-1)
{
    char directory[4096] = "";
    UINT length = GetWindowsDirectoryA(directory, sizeof directory);
    if (length == 0 || length >= sizeof directory) return;
    int fd = open(posix::NativePath(directory).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    m_handle = fd;
}

sys::RunLock::~RunLock()
{
    if (m_handle >= 0) close(static_cast<int>(m_handle));
}
