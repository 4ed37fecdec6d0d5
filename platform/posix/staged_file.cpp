#include "staged_file.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "native_path.h"
#include "platform/lz_common.h"
#include "system_calls.h"

namespace posix {

namespace {

mode_t CurrentUmask()
{
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

}  // namespace

StagedFile::~StagedFile() { Discard(); }

bool StagedFile::Create(const std::string& nativePath, const struct stat* existing, mode_t newMode)
{
    std::size_t slash = nativePath.rfind('/');
    std::string directory = slash == std::string::npos ? "." : nativePath.substr(0, slash + 1);
    m_name = slash == std::string::npos ? nativePath : nativePath.substr(slash + 1);
    m_path = nativePath;
    if (m_name.empty()) {
        errno = EISDIR;
        return false;
    }
    m_dir.Reset(calls::Open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!m_dir.Valid()) return false;
    m_existed = existing != nullptr;
    if (existing) m_existing = *existing;
    // A replacement's content is private until it has the target's mode.
    m_newMode = existing ? 0600 : newMode & 0777;
    const mode_t mode = m_newMode;
    const int flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    m_fd.Reset(calls::OpenAt(m_dir.Get(), lz::kStagedName, flags, mode));
    if (m_fd.Valid() || errno != EEXIST) return m_fd.Valid();
    // One left by a killed run.
    if (unlinkat(m_dir.Get(), lz::kStagedName, 0) != 0 && errno != ENOENT) return false;
    m_fd.Reset(calls::OpenAt(m_dir.Get(), lz::kStagedName, flags, mode));
    return m_fd.Valid();
}

// Only root may give a file away: where the owner or group cannot be kept,
// no group or other account gets access to the new content.
bool StagedFile::SetAttributes(mode_t sourceMode)
{
    // Made with these bits, the umask applied by the system.
    if (!m_existed && (sourceMode & 0777) == m_newMode) return true;
    if (!m_existed) return calls::FChmod(m_fd.Get(), sourceMode & 0777 & ~CurrentUmask()) == 0;
    mode_t mode = m_existing.st_mode & 07777;
    if (fchown(m_fd.Get(), m_existing.st_uid, m_existing.st_gid) != 0) mode &= 0700;
    return calls::FChmod(m_fd.Get(), mode) == 0;
}

bool StagedFile::Commit(mode_t sourceMode)
{
    if (!m_fd.Valid()) return false;
    if (!SetAttributes(sourceMode) || calls::RenameAt(m_dir.Get(), lz::kStagedName, m_dir.Get(), m_name.c_str()) != 0) {
        int error = errno;
        Discard();
        errno = error;
        return false;
    }
    m_fd.Reset();
    NoteCreated(m_path);
    return true;
}

void StagedFile::Discard()
{
    if (!m_fd.Valid()) return;
    m_fd.Reset();
    unlinkat(m_dir.Get(), lz::kStagedName, 0);
}

}  // namespace posix
