#include "staged_file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "file_attributes.h"
#include "native_path.h"
#include "platform/failure.h"
#include "platform/lz_common.h"
#include "system_calls.h"
#include "target_folders.h"

namespace posix {

namespace {

// The umask, read once as the program is loaded: reading it sets it for a
// moment, which must never happen while another thread may be creating a
// file.
const mode_t g_umask = [] {
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}();

// The file system makes no files without a name (O_TMPFILE).
bool CannotMakeUnnamed(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

std::uint64_t RunTag()
{
    std::uint64_t tag = 0;
    if (getrandom(&tag, sizeof tag, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof tag)) return tag;
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000007u ^ static_cast<std::uint64_t>(now.tv_nsec);
}

// A name no other temporary of this run or any other has had.
std::string UniqueTemporaryName()
{
    static const std::uint64_t tag = RunTag();
    static std::atomic<unsigned long> count{0};
    char name[80];
    std::snprintf(name, sizeof name, "%s%x.%016llx.%lu", lz::kStagedName, static_cast<unsigned>(getpid()),
                  static_cast<unsigned long long>(tag), ++count);
    return name;
}

// A regular file at a temporary's name whose lock nobody holds was left by
// a run that is gone; it is removed as the entry itself. A link, a
// directory or anything else there is not ours and is left alone.
void RemoveIfLeft(int folder, const char* name)
{
    struct stat entry;
    if (fstatat(folder, name, &entry, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(entry.st_mode)) return;
    UniqueFd file(openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened;
    if (!file.Valid() || fstat(file.Get(), &opened) != 0 || opened.st_dev != entry.st_dev ||
        opened.st_ino != entry.st_ino)
        return;
    if (flock(file.Get(), LOCK_EX | LOCK_NB) != 0) return;  // its run is at work
    unlinkat(folder, name, 0);
}

// The name a kept path has in its folder, whichever separator it uses.
std::string LeafOf(const std::string& path)
{
    std::size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

bool IsRecorded(const struct stat& info, const undo::KeptState& state)
{
    return static_cast<std::uint64_t>(info.st_dev) == state.volume &&
           static_cast<std::uint64_t>(info.st_ino) == state.file &&
           static_cast<std::uint64_t>(info.st_size) == state.size;
}

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

}  // namespace

void RemoveLeftTemporaries(int folder)
{
    int listed = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0) return;
    std::unique_ptr<DIR, DirCloser> dir(fdopendir(listed));
    if (!dir) {
        close(listed);
        return;
    }
    const std::size_t prefix = std::strlen(lz::kStagedName);
    while (dirent* entry = readdir(dir.get()))
        if (std::strncmp(entry->d_name, lz::kStagedName, prefix) == 0) RemoveIfLeft(folder, entry->d_name);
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
    m_dir = directory ? std::move(directory) : OpenFolder(m_directory);
    if (!m_dir) return false;
    m_inHeldFolder = IsHeldFolder(m_dir.get());
    if (!m_inHeldFolder) RemoveLeftTemporaries(Dir());
    return true;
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
    m_fd.Reset(calls::OpenAt(Dir(), ".", O_RDWR | O_TMPFILE | O_CLOEXEC, m_newMode));
    if (m_fd.Valid()) {
        m_unnamed = true;
        return true;
    }
    return CannotMakeUnnamed(errno) && CreateNamed(m_newMode);
}

// Locked at once: a clean-up that took the lock first has the file, or had
// it and removed it, and another name is taken.
UniqueFd CreateTemporary(int folder, mode_t mode, std::string* name)
{
    const int flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    for (int tries = 0; tries < 16; ++tries) {
        std::string tried = UniqueTemporaryName();
        UniqueFd file(calls::OpenAt(folder, tried.c_str(), flags, mode));
        if (!file.Valid() && errno == EEXIST) continue;
        if (!file.Valid()) return file;
        struct stat info;
        if (flock(file.Get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) continue;
        if (fstat(file.Get(), &info) != 0 || info.st_nlink == 0) continue;
        *name = tried;
        return file;
    }
    errno = EEXIST;
    return UniqueFd();
}

bool StagedFile::CreateNamed(mode_t mode)
{
    std::string name;
    UniqueFd file = CreateTemporary(Dir(), mode, &name);
    if (!file.Valid()) return false;
    m_fd = std::move(file);
    m_temporary = name;
    return true;
}

// Nobody can open a file without a name, so it may have the mode a new
// target gets from the start; a replacement's is set at the commit.
bool StagedFile::CreateUnnamed(const std::string& nativePath, const struct stat* existing, mode_t newMode,
                               std::shared_ptr<const UniqueFd> directory)
{
    if (!OpenDirectory(nativePath, std::move(directory))) return false;
    Describe(nativePath, existing);
    m_unnamed = true;
    m_ahead = true;
    m_newMode = newMode & 0777;
    if (fstat(Dir(), &m_dirInfo) != 0) return false;
    m_fd.Reset(calls::OpenAt(Dir(), ".", O_RDWR | O_TMPFILE | O_CLOEXEC, m_newMode));
    return m_fd.Valid();
}

bool StagedFile::Retarget(const std::string& nativePath, const struct stat* existing, const UniqueFd* directory)
{
    std::string name = NamePart(nativePath);
    if (DirectoryPart(nativePath) != m_directory || name.empty()) return false;
    // The very descriptor the file was made in needs no comparing.
    struct stat now;
    if (!directory || (directory != m_dir.get() && (fstat(directory->Get(), &now) != 0 ||
                                                    now.st_dev != m_dirInfo.st_dev || now.st_ino != m_dirInfo.st_ino)))
        return false;
    m_name = name;
    Describe(nativePath, existing);
    return true;
}

// Only root may give a file away: where the owner or group cannot be kept,
// no group or other account gets access to the new content, and no ACL
// entry is carried.
bool StagedFile::SetAttributes(mode_t sourceMode)
{
    // Made with these bits, the umask applied by the system.
    if (!m_existed && (sourceMode & 0777) == m_newMode) return true;
    if (!m_existed) return calls::FChmod(m_fd.Get(), sourceMode & 0777 & ~g_umask) == 0;
    mode_t mode = m_existing.st_mode & 07777;
    // A file made with the old one's owner and group already (a user
    // replacing a file of its own) is not changed again: each change of
    // a file is a journal entry.
    struct stat made;
    bool owned = fstat(m_fd.Get(), &made) == 0 && made.st_uid == m_existing.st_uid &&
                 made.st_gid == m_existing.st_gid;
    if (!owned) owned = calls::FChown(m_fd.Get(), m_existing.st_uid, m_existing.st_gid) == 0;
    if (!owned) mode &= 0700;
    mode = CarryExtendedAttributes(Dir(), m_name.c_str(), m_existing, m_fd.Get(), mode, owned);
    return calls::FChmod(m_fd.Get(), mode) == 0;
}

bool StagedFile::Commit(mode_t sourceMode, const stage::Keeping* keeping)
{
    if (!m_fd.Valid() || m_committed) return false;
    if (!SetAttributes(sourceMode) || !PutInPlace(keeping)) {
        int error = errno;
        Discard();
        errno = error;
        return false;
    }
    // A copy made ahead is closed by its owner, on whatever thread that
    // owner likes: it is in place, and nothing more is done to it.
    if (m_ahead)
        m_committed = true;
    else
        m_fd.Reset();
    NoteCreated(m_path);
    return true;
}

// A named file is renamed over the target. A file without a name becomes
// a new target in one link; one that replaces a target is linked under a
// temporary name first, so that the rename replaces the target in one step.
// A file replaced that is to be kept is swapped out instead, where the file
// system can swap names.
bool StagedFile::PutInPlace(const stage::Keeping* keeping)
{
    if (keeping) {
        switch (SwapInPlace(*keeping)) {
        case Swap::done:
            return true;
        case Swap::failed:
            return false;
        case Swap::cannot:
            if (!keeping->keepNow()) {
                errno = EIO;
                return false;
            }
            break;
        }
    }
    if (!m_unnamed) {
        // A new target takes its name only where none is there; one that
        // came meanwhile, or a link, is renamed over.
        m_replaced = m_existed;
        bool placed = false;
        if (!m_existed) {
            placed = calls::RenameAt(Dir(), m_temporary.c_str(), Dir(), m_name.c_str(), RENAME_NOREPLACE) == 0;
            if (!placed && errno != EEXIST && errno != EINVAL) return false;
            m_replaced = !placed && errno == EEXIST;
        }
        if (!placed && calls::RenameAt(Dir(), m_temporary.c_str(), Dir(), m_name.c_str()) != 0) return false;
        m_temporary.clear();
        return true;
    }
    m_replaced = false;
    if (!m_existed) {
        if (LinkAs(m_name.c_str())) return true;
        if (errno != EEXIST) return false;
    }
    if (!LinkUnderTemporaryName()) return false;
    if (calls::RenameAt(Dir(), m_temporary.c_str(), Dir(), m_name.c_str()) == 0) {
        m_temporary.clear();
        m_replaced = true;
        return true;
    }
    int error = errno;
    RemoveTemporary();
    errno = error;
    return false;
}

// The new file takes the kept name, never over something there, and is
// swapped with the target in one step: the target is its old file or its
// new one at every moment, and the old one stays under the kept name.
// Where what came out of the target is not the file kept (another program
// put a file there since it was recorded), the two are swapped back.
// The new file's writing to the disk is started first, as a rename over a
// file starts it on ext4 (auto_da_alloc) and a swap does not: so that on a
// file system that orders data before names, the landing's mark on disk
// finds the new files' bytes there before the kept ones go.
StagedFile::Swap StagedFile::SwapInPlace(const stage::Keeping& keeping)
{
    const std::string kept = LeafOf(keeping.keptPath);
    sync_file_range(m_fd.Get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    if (!TakeName(kept.c_str())) return errno == EINVAL ? Swap::cannot : Swap::failed;
    NoteCreated(m_directory == "." ? kept : m_directory + kept);
    if (calls::RenameAt(Dir(), kept.c_str(), Dir(), m_name.c_str(), RENAME_EXCHANGE) != 0) {
        int error = errno;
        GiveBackName(kept.c_str());
        errno = error;
        bool cannot = error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
        return cannot ? Swap::cannot : Swap::failed;
    }
    struct stat out;
    if (fstatat(Dir(), kept.c_str(), &out, AT_SYMLINK_NOFOLLOW) == 0 && IsRecorded(out, keeping.state)) {
        if (!m_unnamed) m_temporary.clear();
        m_replaced = true;
        if (keeping.swapped) keeping.swapped();
        return Swap::done;
    }
    if (calls::RenameAt(Dir(), kept.c_str(), Dir(), m_name.c_str(), RENAME_EXCHANGE) == 0) GiveBackName(kept.c_str());
    errno = EBUSY;
    return Swap::failed;
}

// The staged file under `name` as well: a file without a name is linked
// there, a named one renamed.
bool StagedFile::TakeName(const char* name)
{
    if (m_unnamed) return LinkAs(name);
    return calls::RenameAt(Dir(), m_temporary.c_str(), Dir(), name, RENAME_NOREPLACE) == 0;
}

// The staged file no longer under `name`: a named one back under its
// temporary's name, for the discard to remove.
bool StagedFile::GiveBackName(const char* name)
{
    bool given = m_unnamed ? calls::UnlinkAt(Dir(), name, 0) == 0
                           : calls::RenameAt(Dir(), name, Dir(), m_temporary.c_str(), RENAME_NOREPLACE) == 0;
    if (given) NoteRemoved(m_directory == "." ? name : m_directory + name);
    return given;
}

// Locked before it has a name, so that no clean-up takes it for one left.
bool StagedFile::LinkUnderTemporaryName()
{
    flock(m_fd.Get(), LOCK_EX | LOCK_NB);
    for (int tries = 0; tries < 16; ++tries) {
        std::string name = UniqueTemporaryName();
        if (LinkAs(name.c_str())) {
            m_temporary = name;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

// The descriptor itself where the process may link one (CAP_DAC_READ_SEARCH),
// else its name under /proc.
bool StagedFile::LinkAs(const char* name)
{
    static std::atomic<bool> refused{false};  // once refused, always
    if (!refused) {
        if (calls::LinkAt(m_fd.Get(), "", Dir(), name, AT_EMPTY_PATH) == 0) return true;
        if (errno != ENOENT && errno != EPERM) return false;
        refused = true;
    }
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", m_fd.Get());
    return calls::LinkAt(AT_FDCWD, link, Dir(), name, AT_SYMLINK_FOLLOW) == 0;
}

// One that cannot be removed stays behind, and is told.
void StagedFile::RemoveTemporary()
{
    if (calls::UnlinkAt(Dir(), m_temporary.c_str(), 0) != 0 && errno != ENOENT)
        failure::WarnLastSystemError("Could not remove temporary file " +
                                     (m_directory == "." ? m_temporary : m_directory + m_temporary));
    m_temporary.clear();
}

void StagedFile::Discard()
{
    if (!m_fd.Valid()) return;
    // Removed while still locked.
    if (!m_temporary.empty()) RemoveTemporary();
    m_fd.Reset();
}

}  // namespace posix
