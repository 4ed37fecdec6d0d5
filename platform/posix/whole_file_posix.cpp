// Whole files through the staging every installed file goes through: a file
// without a name (or under a temporary one) in the target's folder, linked
// or renamed into place.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/failure.h"
#include "platform/posix/native_path.h"
#include "platform/posix/staged_file.h"
#include "platform/posix/sync_aside.h"
#include "platform/posix/system_calls.h"
#include "platform/whole_file.h"

namespace {

bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        ssize_t n = posix::calls::Write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

BOOL wholefile::Replace(LPCSTR path, const char* data, std::size_t size)
{
    std::string native = posix::NativePath(path);
    // Only a regular file is replaced with its owner and mode kept; a link
    // counts as absent, and is replaced by the rename.
    struct stat existing;
    bool regular = lstat(native.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    posix::StagedFile staged;
    constexpr mode_t kNewMode = 0666;  // under the umask, as the log
    if (!staged.Create(native, regular ? &existing : nullptr, kNewMode) || !WriteAll(staged.Fd(), data, size) ||
        posix::SyncAside(staged.Fd(), posix::Sync::data) != 0 || !staged.Commit(kNewMode)) {
        failure::KeepLastSystemError();
        return FALSE;
    }
    return TRUE;
}
