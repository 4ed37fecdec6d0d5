#include "staged_file.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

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

// One per thread, so that threads staging at once never share a look.
struct KeptDirectory {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    std::shared_ptr<const UniqueFd> fd;
};
thread_local KeptDirectory t_kept;

std::shared_ptr<const UniqueFd> OpenDirectoryAt(const std::string& directory)
{
    auto fd = std::make_shared<UniqueFd>(calls::Open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd->Valid()) return nullptr;
    return fd;
}

}  // namespace

std::shared_ptr<const UniqueFd> OpenStagingDirectory(const std::string& directory, const DirectorySeen& seen)
{
    if (t_kept.fd && t_kept.path == directory) {
        DirectorySeen now = seen;
        struct stat info;
        if (!now.seen && stat(directory.c_str(), &info) == 0) now = {true, info.st_dev, info.st_ino};
        if (now.seen && now.device == t_kept.device && now.inode == t_kept.inode) return t_kept.fd;
    }
    t_kept = KeptDirectory();
    std::shared_ptr<const UniqueFd> fd = OpenDirectoryAt(directory);
    struct stat info;
    // Who the open directory is, not who the path named before the open.
    if (fd && fstat(fd->Get(), &info) == 0) t_kept = {directory, info.st_dev, info.st_ino, fd};
    return fd;
}

std::string DirectoryPart(const std::string& nativePath)
{
    std::size_t slash = nativePath.rfind('/');
    return slash == std::string::npos ? "." : nativePath.substr(0, slash + 1);
}

std::string NamePart(const std::string& nativePath)
{
    std::size_t slash = nativePath.rfind('/');
    return slash == std::string::npos ? nativePath : nativePath.substr(slash + 1);
}

StagedFile::~StagedFile() { Discard(); }

bool StagedFile::OpenDirectory(const std::string& nativePath, std::shared_ptr<const UniqueFd> directory)
{
    m_directory = DirectoryPart(nativePath);
    m_name = NamePart(nativePath);
    m_path = nativePath;
    if (m_name.empty()) {
        errno = EISDIR;
        return false;
    }
    m_dir = directory ? std::move(directory) : OpenDirectoryAt(m_directory);
    return m_dir != nullptr;
}

void StagedFile::Describe(const std::string& nativePath, const struct stat* existing)
{
    m_path = nativePath;
    m_existed = existing != nullptr;
    if (existing) m_existing = *existing;
}

bool StagedFile::Create(const std::string& nativePath, const struct stat* existing, mode_t newMode,
                        std::shared_ptr<const UniqueFd> directory)
{
    if (!OpenDirectory(nativePath, std::move(directory))) return false;
    Describe(nativePath, existing);
    // A replacement's content is private until it has the target's mode.
    m_newMode = existing ? 0600 : newMode & 0777;
    const mode_t mode = m_newMode;
    const int flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    m_fd.Reset(calls::OpenAt(Dir(), lz::kStagedName, flags, mode));
    if (m_fd.Valid() || errno != EEXIST) return m_fd.Valid();
    // One left by a killed run.
    if (unlinkat(Dir(), lz::kStagedName, 0) != 0 && errno != ENOENT) return false;
    m_fd.Reset(calls::OpenAt(Dir(), lz::kStagedName, flags, mode));
    return m_fd.Valid();
}

// Nobody can open a file without a name, so it may have the mode a new
// target gets from the start; a replacement's is set at the commit.
bool StagedFile::CreateUnnamed(const std::string& nativePath, const struct stat* existing, mode_t newMode,
                               std::shared_ptr<const UniqueFd> directory)
{
    if (!OpenDirectory(nativePath, std::move(directory))) return false;
    Describe(nativePath, existing);
    m_unnamed = true;
    m_newMode = newMode & 0777;
    if (fstat(Dir(), &m_dirInfo) != 0) return false;
    m_fd.Reset(calls::OpenAt(Dir(), ".", O_RDWR | O_TMPFILE | O_CLOEXEC, m_newMode));
    return m_fd.Valid();
}

bool StagedFile::Retarget(const std::string& nativePath, const struct stat* existing, const UniqueFd* directory)
{
    std::string name = NamePart(nativePath);
    if (DirectoryPart(nativePath) != m_directory || name.empty()) return false;
    struct stat now;
    if (!directory || fstat(directory->Get(), &now) != 0 || now.st_dev != m_dirInfo.st_dev ||
        now.st_ino != m_dirInfo.st_ino)
        return false;
    m_name = name;
    Describe(nativePath, existing);
    return true;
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
    if (!m_fd.Valid() || m_committed) return false;
    if (!SetAttributes(sourceMode) || !PutInPlace()) {
        int error = errno;
        Discard();
        errno = error;
        return false;
    }
    // A file that had no name is closed by its owner, on whatever thread
    // that owner likes: it is in place, and nothing more is done to it.
    if (m_unnamed)
        m_committed = true;
    else
        m_fd.Reset();
    NoteCreated(m_path);
    return true;
}

// A named file is renamed over the target. A file without a name becomes
// a new target in one link; one that replaces a target is linked under the
// temporary name first, so that the rename replaces the target in one step.
bool StagedFile::PutInPlace()
{
    if (!m_unnamed) return calls::RenameAt(Dir(), lz::kStagedName, Dir(), m_name.c_str()) == 0;
    if (!m_existed) {
        if (LinkAs(m_name.c_str())) return true;
        if (errno != EEXIST) return false;
    }
    if (!LinkAs(lz::kStagedName)) {
        // One left by a killed run.
        if (errno != EEXIST || unlinkat(Dir(), lz::kStagedName, 0) != 0 || !LinkAs(lz::kStagedName))
            return false;
    }
    if (calls::RenameAt(Dir(), lz::kStagedName, Dir(), m_name.c_str()) == 0) return true;
    int error = errno;
    unlinkat(Dir(), lz::kStagedName, 0);
    errno = error;
    return false;
}

// The descriptor itself where the process may link one (CAP_DAC_READ_SEARCH),
// else its name under /proc.
bool StagedFile::LinkAs(const char* name)
{
    if (calls::LinkAt(m_fd.Get(), "", Dir(), name, AT_EMPTY_PATH) == 0) return true;
    if (errno != ENOENT && errno != EPERM) return false;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", m_fd.Get());
    return calls::LinkAt(AT_FDCWD, link, Dir(), name, AT_SYMLINK_FOLLOW) == 0;
}

void StagedFile::Discard()
{
    if (!m_fd.Valid()) return;
    m_fd.Reset();
    if (!m_unnamed) unlinkat(Dir(), lz::kStagedName, 0);
}

}  // namespace posix
