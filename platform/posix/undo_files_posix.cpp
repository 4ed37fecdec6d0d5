// undo_files.h on POSIX: kept files are hard links in the file's folder,
// reached through that folder's descriptor; the journal is fdatasync'd
// after each append.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <string>

#include "native_path.h"
#include "platform/failure.h"
#include "platform/undo_files.h"
#include "staged_file.h"
#include "sync_aside.h"
#include "system_calls.h"
#include "target_folders.h"
#include "unique_fd.h"

namespace {

// An entry reached through its folder, which was opened as target_folders.h
// opens folders (no link planted on the way is followed).
struct Place {
    std::string native;
    posix::FolderFd folder;
    std::string name;
    bool looked = false;  // `info` holds what was at the name when it was reached
    struct stat info;
};

// The folder last reached, held for the next entry in it, as a tree
// level's folder is held while the level is copied: taken again while it
// is still a folder on the disk and the entry's name is there as given;
// otherwise the path is reached anew.
struct LastFolder {
    std::mutex lock;
    std::string path;    // the engine path of the folder
    std::string native;  // its native path, with a closing slash
    posix::FolderFd folder;
};

LastFolder& Last()
{
    static LastFolder last;
    return last;
}

// The last folder, where the entry lies in it: found there by its name as
// given without a look at the path, or by its native spelling.
bool ReachInLastFolder(const std::string& folder, const std::string& name, LPCSTR path, Place* place)
{
    LastFolder& last = Last();
    std::lock_guard<std::mutex> hold(last.lock);
    if (!last.folder || last.path != folder || name.empty()) return false;
    // A folder that has a name in it is still on the disk.
    if (fstatat(last.folder->Get(), name.c_str(), &place->info, AT_SYMLINK_NOFOLLOW) == 0) {
        place->looked = true;
        place->native = last.native + name;  // DirectoryPart ends with its slash
    } else {
        struct stat info;
        if (fstat(last.folder->Get(), &info) != 0 || info.st_nlink == 0) return false;
        place->native = posix::NativePath(path);
        if (posix::DirectoryPart(place->native) != last.native) return false;
    }
    place->name = posix::NamePart(place->native);
    place->folder = last.folder;
    return !place->name.empty();
}

void KeepAsLastFolder(const std::string& folder, const Place& place)
{
    LastFolder& last = Last();
    std::lock_guard<std::mutex> hold(last.lock);
    last.path = folder;
    last.native = posix::DirectoryPart(place.native);
    last.folder = place.folder;
}

bool Reach(LPCSTR path, Place* place)
{
    std::string given = path;
    std::size_t cut = given.find_last_of("\\/");
    std::string folder = cut == std::string::npos ? "" : given.substr(0, cut);
    if (cut != std::string::npos && ReachInLastFolder(folder, given.substr(cut + 1), path, place)) return true;
    place->native = posix::NativePath(path);
    place->name = posix::NamePart(place->native);
    place->folder = posix::OpenFolder(posix::DirectoryPart(place->native));
    if (place->folder && !place->name.empty()) KeepAsLastFolder(folder, *place);
    if (!place->folder) {
        failure::KeepLastSystemError();
        return false;
    }
    if (place->name.empty()) {
        failure::KeepSystemError(EISDIR);
        return false;
    }
    return true;
}

// keptPath, which names an entry in the folder of path: reached in the
// folder path was reached in.
bool ReachBeside(const Place& of, LPCSTR path, LPCSTR keptPath, Place* place)
{
    std::string given = path;
    std::string kept = keptPath;
    std::size_t cut = given.find_last_of("\\/");
    if (cut == std::string::npos || kept.find_last_of("\\/") != cut || kept.compare(0, cut, given, 0, cut) != 0)
        return Reach(keptPath, place);
    place->folder = of.folder;
    place->name = kept.substr(cut + 1);
    place->native = posix::DirectoryPart(of.native) + place->name;
    return !place->name.empty();
}

BOOL Failed()
{
    failure::KeepLastSystemError();
    return FALSE;
}

// What is at the place's name: the look its reach took, where it took one.
bool StatAt(Place& place, struct stat* info)
{
    if (place.looked) {
        place.looked = false;  // once: a second look is of a later moment
        *info = place.info;
        return true;
    }
    return fstatat(place.folder->Get(), place.name.c_str(), info, AT_SYMLINK_NOFOLLOW) == 0;
}

bool IsKeepable(const struct stat& info) { return S_ISREG(info.st_mode) || S_ISLNK(info.st_mode); }

bool Matches(const struct stat& info, const undo::KeptState& state)
{
    return IsKeepable(info) && static_cast<std::uint64_t>(info.st_dev) == state.volume &&
           static_cast<std::uint64_t>(info.st_ino) == state.file &&
           static_cast<std::uint64_t>(info.st_size) == state.size;
}

std::int64_t Nanoseconds(const struct timespec& time)
{
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

struct timespec Timespec(std::int64_t nanoseconds)
{
    struct timespec time;
    time.tv_sec = static_cast<time_t>(nanoseconds / 1000000000);
    time.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
    return time;
}

// A regular file copied to `name` in the same folder, where no hard link
// can be made: written and synced under a temporary's name, its identity
// recorded, then renamed to `name`.
bool CopyAside(const Place& from, const std::string& name, undo::KeptState* state,
               const std::function<BOOL(const undo::KeptState&)>& recordCopy)
{
    UniqueFd in(posix::calls::OpenAt(from.folder->Get(), from.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!in.Valid()) return false;
    std::string temporary;
    UniqueFd out = posix::CreateTemporary(from.folder->Get(), 0600, &temporary);
    if (!out.Valid()) return false;
    bool copied = true;
    for (off_t at = 0; copied && static_cast<std::uint64_t>(at) < state->size;) {
        char buffer[65536];
        ssize_t n = posix::calls::PRead(in.Get(), buffer, sizeof buffer, at);
        copied = n > 0;
        for (ssize_t done = 0; copied && done < n;) {
            ssize_t written = posix::calls::Write(out.Get(), buffer + done, static_cast<std::size_t>(n - done));
            copied = written > 0;
            done += written > 0 ? written : 0;
        }
        at += n > 0 ? n : 0;
    }
    struct stat info;
    copied = copied && posix::SyncAside(out.Get(), posix::Sync::all) == 0 && fstat(out.Get(), &info) == 0;
    if (copied) {
        state->volume = static_cast<std::uint64_t>(info.st_dev);
        state->file = static_cast<std::uint64_t>(info.st_ino);
        state->copied = true;
        int folder = from.folder->Get();
        // A file system without RENAME_NOREPLACE renames plainly: the name
        // was free when it was chosen, and is this run's.
        copied = recordCopy(*state) &&
                 (posix::calls::RenameAt(folder, temporary.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0 ||
                  (errno == EINVAL && posix::calls::RenameAt(folder, temporary.c_str(), folder, name.c_str()) == 0));
    }
    if (!copied) {
        int error = errno;
        posix::calls::UnlinkAt(from.folder->Get(), temporary.c_str(), 0);
        errno = error;
    }
    return copied;
}

// The recorded owner, mode and times on the open kept file, where they
// differ from what it has.
bool RestoreAttributes(int fd, const struct stat& now, const undo::KeptState& state)
{
    uid_t owner = static_cast<uid_t>(state.owner);
    gid_t group = static_cast<gid_t>(state.group);
    if ((now.st_uid != owner || now.st_gid != group) && fchown(fd, owner, group) != 0) return false;
    mode_t mode = static_cast<mode_t>(state.mode) & 07777;
    // A change of owner clears the set-id bits: the mode goes after it.
    if ((now.st_mode & 07777) != mode || now.st_uid != owner) {
        if (posix::calls::FChmod(fd, mode) != 0) return false;
    }
    struct timespec times[2] = {Timespec(state.times[0]), Timespec(state.times[1])};
    if (Nanoseconds(now.st_atim) != state.times[0] || Nanoseconds(now.st_mtim) != state.times[1])
        return posix::calls::FUtimens(fd, times) == 0;
    return true;
}

bool RestoreLinkAttributes(const Place& kept, const undo::KeptState& state)
{
    struct timespec times[2] = {Timespec(state.times[0]), Timespec(state.times[1])};
    return fchownat(kept.folder->Get(), kept.name.c_str(), static_cast<uid_t>(state.owner),
                    static_cast<gid_t>(state.group), AT_SYMLINK_NOFOLLOW) == 0 &&
           utimensat(kept.folder->Get(), kept.name.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

undo::Entry EntryOf(const struct stat& info)
{
    if (IsKeepable(info)) return undo::Entry::file;
    return S_ISDIR(info.st_mode) ? undo::Entry::directory : undo::Entry::other;
}

void FillState(const struct stat& info, undo::KeptState* state)
{
    *state = undo::KeptState();
    state->volume = static_cast<std::uint64_t>(info.st_dev);
    state->file = static_cast<std::uint64_t>(info.st_ino);
    state->size = static_cast<std::uint64_t>(info.st_size);
    state->mode = static_cast<std::uint32_t>(info.st_mode);
    state->owner = static_cast<std::uint32_t>(info.st_uid);
    state->group = static_cast<std::uint32_t>(info.st_gid);
    state->times[0] = Nanoseconds(info.st_atim);
    state->times[1] = Nanoseconds(info.st_mtim);
}

}  // namespace

undo::Entry undo::EntryAt(LPCSTR path)
{
    Entry entry = Entry::absent;
    KeptState state;
    ReadEntry(path, &entry, &state);
    return entry;
}

BOOL undo::ReadState(LPCSTR path, KeptState* state)
{
    Place place;
    struct stat info;
    if (!Reach(path, &place) || !StatAt(place, &info)) return Failed();
    FillState(info, state);
    return TRUE;
}

BOOL undo::ReadEntry(LPCSTR path, Entry* entry, KeptState* state)
{
    Place place;
    struct stat info;
    if (!Reach(path, &place) || !StatAt(place, &info)) {
        *entry = errno == ENOENT || errno == ENOTDIR ? Entry::absent : Entry::other;
        return TRUE;
    }
    *entry = EntryOf(info);
    if (*entry == Entry::file) FillState(info, state);
    return TRUE;
}

BOOL undo::KeepFile(LPCSTR path, LPCSTR keptPath, KeptState* state,
                    const std::function<BOOL(const KeptState&)>& recordCopy)
{
    Place from;
    Place to;
    struct stat info;
    if (!Reach(path, &from) || !StatAt(from, &info) || !ReachBeside(from, path, keptPath, &to)) return Failed();
    if (!Matches(info, *state)) {
        failure::Keep("the file changed while it was kept");
        return FALSE;
    }
    if (posix::calls::LinkAt(from.folder->Get(), from.name.c_str(), to.folder->Get(), to.name.c_str(), 0) == 0) {
        posix::NoteCreated(to.native);
        struct stat kept;
        if (StatAt(to, &kept) && Matches(kept, *state)) return TRUE;
        failure::Keep("the file changed while it was kept");
        return FALSE;
    }
    bool noLinks = errno == EPERM || errno == EXDEV || errno == EMLINK || errno == ENOTSUP || errno == ENOSYS;
    if (noLinks && S_ISREG(info.st_mode) && CopyAside(from, to.name, state, recordCopy)) {
        posix::NoteCreated(to.native);
        return TRUE;
    }
    return Failed();
}

namespace {

// LookAt, with the place it reached.
undo::Look LookAtPlace(LPCSTR path, const undo::KeptState& state, Place* place)
{
    struct stat info;
    if (!Reach(path, place) || !StatAt(*place, &info)) {
        if (errno == ENOENT || errno == ENOTDIR) return undo::Look::absent;
        failure::KeepLastSystemError();
        return undo::Look::unknown;
    }
    return Matches(info, state) ? undo::Look::same : undo::Look::other;
}

}  // namespace

namespace {

// The recorded owner, mode and times given to the entry at place, which
// `info` found to be the file recorded: a link as itself, a file through
// a descriptor that is checked to be that file still (FALSE, with
// `notRecorded` as the reason, where it is not).
BOOL GiveRecordedAttributes(const Place& place, const struct stat& info, const undo::KeptState& state,
                            const char* notRecorded)
{
    if (S_ISLNK(info.st_mode)) return RestoreLinkAttributes(place, state) ? TRUE : Failed();
    UniqueFd fd(posix::calls::OpenAt(place.folder->Get(), place.name.c_str(),
                                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat opened;
    if (!fd.Valid() || fstat(fd.Get(), &opened) != 0) return Failed();
    if (!Matches(opened, state)) {
        failure::Keep(notRecorded);
        return FALSE;
    }
    return RestoreAttributes(fd.Get(), opened, state) ? TRUE : Failed();
}

}  // namespace

undo::Look undo::LookAt(LPCSTR path, const KeptState& state)
{
    Place place;
    return LookAtPlace(path, state, &place);
}

BOOL undo::RestoreFile(LPCSTR keptPath, LPCSTR path, const KeptState& state)
{
    Place kept;
    Place target;
    struct stat info;
    if (!Reach(keptPath, &kept) || !Reach(path, &target) || !StatAt(kept, &info)) return Failed();
    if (!Matches(info, state)) {
        failure::Keep("the kept file is not the one recorded");
        return FALSE;
    }
    if (!GiveRecordedAttributes(kept, info, state, "the kept file is not the one recorded")) return FALSE;
    if (posix::calls::RenameAt(kept.folder->Get(), kept.name.c_str(), target.folder->Get(), target.name.c_str()) != 0)
        return Failed();
    posix::NoteRemoved(kept.native);
    posix::NoteCreated(target.native);
    return TRUE;
}

BOOL undo::RestoreState(LPCSTR path, const KeptState& state)
{
    Place place;
    struct stat info;
    if (!Reach(path, &place) || !StatAt(place, &info)) return Failed();
    if (!Matches(info, state)) {
        failure::Keep("the file is not the one recorded");
        return FALSE;
    }
    if (info.st_uid == state.owner && info.st_gid == state.group && (info.st_mode & 07777) == (state.mode & 07777) &&
        Nanoseconds(info.st_atim) == state.times[0] && Nanoseconds(info.st_mtim) == state.times[1])
        return TRUE;
    return GiveRecordedAttributes(place, info, state, "the file is not the one recorded");
}

undo::Look undo::RemoveIfSame(LPCSTR path, const KeptState& state)
{
    Place place;
    Look there = LookAtPlace(path, state, &place);
    if (there != Look::same) return there;
    if (posix::calls::UnlinkAt(place.folder->Get(), place.name.c_str(), 0) != 0) {
        failure::KeepLastSystemError();
        return Look::unknown;
    }
    posix::NoteRemoved(place.native);
    return Look::same;
}

BOOL undo::RemoveEntry(LPCSTR path)
{
    Place place;
    if (!Reach(path, &place)) return FALSE;
    if (posix::calls::UnlinkAt(place.folder->Get(), place.name.c_str(), 0) != 0) return Failed();
    posix::NoteRemoved(place.native);
    return TRUE;
}

BOOL undo::RemoveEmptyDirectory(LPCSTR path)
{
    Place place;
    if (!Reach(path, &place)) return FALSE;
    if (posix::calls::UnlinkAt(place.folder->Get(), place.name.c_str(), AT_REMOVEDIR) != 0) return Failed();
    posix::NoteRemoved(place.native);
    return TRUE;
}

void undo::RemoveLeftTemporaries(LPCSTR folder)
{
    posix::FolderFd held = posix::OpenFolder(posix::NativePath(folder));
    if (held) posix::RemoveLeftTemporaries(held->Get());
}

BOOL undo::IsTrustedJournal(LPCSTR path)
{
    Place place;
    struct stat info;
    if (!Reach(path, &place) || !StatAt(place, &info)) return Failed();
    if (!S_ISREG(info.st_mode)) {
        failure::Keep("it is not a regular file");
        return FALSE;
    }
    if (info.st_uid == geteuid() || info.st_uid == 0) return TRUE;
    failure::Keep("it is owned by user " + std::to_string(info.st_uid) + ", not by the running user or root");
    return FALSE;
}

BOOL undo::ReadWholeFile(LPCSTR path, std::string* text)
{
    Place place;
    if (!Reach(path, &place)) return FALSE;
    UniqueFd fd(posix::calls::OpenAt(place.folder->Get(), place.name.c_str(),
                                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Valid()) return Failed();
    text->clear();
    char buffer[65536];
    for (off_t at = 0;;) {
        ssize_t n = posix::calls::PRead(fd.Get(), buffer, sizeof buffer, at);
        if (n < 0) return Failed();
        if (n == 0) return TRUE;
        text->append(buffer, static_cast<std::size_t>(n));
        at += n;
    }
}

undo::DurableFile::~DurableFile() { Close(); }

BOOL undo::DurableFile::Create(LPCSTR path)
{
    Close();
    Place place;
    if (!Reach(path, &place)) return FALSE;
    int fd = posix::calls::OpenAt(place.folder->Get(), place.name.c_str(),
                                  O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return Failed();
    m_handle = fd;
    // Its name is on disk before anything it records is done.
    if (posix::SyncAside(place.folder->Get(), posix::Sync::all) != 0 && errno != EINVAL) return Failed();
    posix::NoteCreated(place.native);
    return TRUE;
}

BOOL undo::DurableFile::OpenExisting(LPCSTR path)
{
    Close();
    Place place;
    if (!Reach(path, &place)) return FALSE;
    int fd = posix::calls::OpenAt(place.folder->Get(), place.name.c_str(),
                                  O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Failed();
    m_handle = fd;
    return TRUE;
}

BOOL undo::DurableFile::Append(const std::string& text, BOOL durable)
{
    int fd = static_cast<int>(m_handle);
    for (std::size_t done = 0; done < text.size();) {
        ssize_t n = posix::calls::Write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Failed();
        done += static_cast<std::size_t>(n);
    }
    return !durable || posix::SyncAside(fd, posix::Sync::data) == 0 ? TRUE : Failed();
}

void undo::DurableFile::Close()
{
    if (m_handle >= 0) close(static_cast<int>(m_handle));
    m_handle = -1;
}
