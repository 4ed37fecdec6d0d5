// The LZ functions' targets: checked as an open for writing checks them,
// then staged beside the target (a character device is written as it is),
// and put in the target's place at the commit. A copy made ahead has its
// target looked at again at its commit.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>

#include "lz_posix.h"
#include "native_path.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/landing.h"
#include "platform/stage.h"
#include "platform/would.h"
#include "system_calls.h"
#include "target_folders.h"

// What a staged open needs to know of its target: its native path, its
// directory open where it can be, and its state, links not followed.
struct stage::TargetLook {
    std::string name;  // as asked for
    std::string native;
    std::string leaf;  // the native name in its directory
    std::shared_ptr<const UniqueFd> directory;
    int directoryError = 0;
    bool exists = false;
    int error = 0;  // why the look failed
    struct stat info {};

    // The target for the *at calls: in its open directory, else by path.
    int At() const { return directory ? directory->Get() : AT_FDCWD; }
    const char* Relative() const { return directory ? leaf.c_str() : native.c_str(); }
};

namespace {

using posix::kErrorAccessDenied;
using posix::LzEntry;
using posix::LzKind;
using posix::OpenError;
using posix::RefuseOpen;
using posix::StoreTarget;
using stage::TargetLook;

// Set and cleared by the worker thread while no commit is under way.
stage::Keeper g_keeper;

TargetLook LookAtTarget(LPCSTR fileName)
{
    TargetLook look;
    look.name = fileName;
    look.native = posix::NativePath(fileName);
    look.leaf = posix::NamePart(look.native);
    if (!look.leaf.empty()) {
        look.directory = posix::OpenFolder(posix::DirectoryPart(look.native));
        if (!look.directory) look.directoryError = errno;
    }
    look.exists = fstatat(look.At(), look.Relative(), &look.info, AT_SYMLINK_NOFOLLOW) == 0;
    if (!look.exists) look.error = errno;
    return look;
}

// The look of a target in a folder this run made, without a look at the
// target itself: its folder's spelling, its own name as given, absent.
TargetLook UnlookedTarget(LPCSTR fileName)
{
    std::string given = fileName;
    std::replace(given.begin(), given.end(), '\\', '/');
    std::size_t slash = given.rfind('/');
    if (slash == std::string::npos || slash + 1 == given.size()) return LookAtTarget(fileName);
    TargetLook look;
    look.name = fileName;
    look.native = posix::NativePath(given.substr(0, slash).c_str()) + given.substr(slash);
    look.leaf = posix::NamePart(look.native);
    look.directory = posix::OpenFolder(posix::DirectoryPart(look.native));
    if (!look.directory) look.directoryError = errno;
    look.error = ENOENT;
    return look;
}

// The look the caller holds where it is of this name, else a new one.
TargetLook LookFor(LPCSTR fileName, const stage::HeldLook& held)
{
    if (held && held->name == fileName) return *held;
    return LookAtTarget(fileName);
}

// The permission bits a new target gets: its source's.
mode_t NewTargetMode(INT source)
{
    const LzEntry* from = posix::LzHandles().Find(source);
    return from && !from->IsTarget() ? from->info.st_mode & 0777 : 0600;
}

// A character device (/dev/null, /dev/full) holds no installed file and
// cannot be staged: it is written as it is.
INT OpenDevice(LPSTR fileName, LPOFSTRUCT openInfo, const std::string& native)
{
    UniqueFd fd(posix::calls::Open(native.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info;
    if (!fd.Valid() || fstat(fd.Get(), &info) != 0 || !S_ISCHR(info.st_mode))
        return RefuseOpen(openInfo, fileName, kErrorAccessDenied, fd.Valid() ? ENXIO : errno);
    auto entry = std::make_unique<LzEntry>();
    entry->fd = std::move(fd);
    return StoreTarget(std::move(entry), openInfo, fileName);
}

// What a staged open does with a target: refuse it, write it as it is (a
// character device), or stage it, knowing whether it exists.
struct TargetCheck {
    enum { refuse, device, stage } verdict;
    bool exists = false;
    struct stat info {};
    WORD error = 0;
    int cause = 0;
};

// Refused as OpenTarget refuses: a directory, a read-only file, a file the
// process may not write; also a FIFO or a socket. A link at the name is
// replaced, not followed.
TargetCheck CheckStagedTarget(const TargetLook& look, bool madeWritable = false)
{
    TargetCheck check;
    auto refuse = [&check](WORD error, int cause) {
        check.verdict = TargetCheck::refuse;
        check.error = error;
        check.cause = cause;
        return check;
    };
    check.exists = look.exists;
    check.info = look.info;
    if (!check.exists && look.error != ENOENT) return refuse(OpenError(look.error, true), look.error);
    if (check.exists && S_ISLNK(check.info.st_mode)) check.exists = false;
    if (check.exists && S_ISCHR(check.info.st_mode)) {
        check.verdict = TargetCheck::device;
        return check;
    }
    if (check.exists && !S_ISREG(check.info.st_mode))
        return refuse(kErrorAccessDenied, S_ISDIR(check.info.st_mode) ? EISDIR : ENXIO);
    if (madeWritable) {
        check.verdict = TargetCheck::stage;
        return check;
    }
    if (check.exists && (check.info.st_mode & S_IWUSR) == 0) return refuse(kErrorAccessDenied, EACCES);
    if (check.exists && faccessat(look.At(), look.Relative(), W_OK, AT_EACCESS) != 0)
        return refuse(OpenError(errno, true), errno);
    check.verdict = TargetCheck::stage;
    return check;
}

INT OpenStaged(LPSTR fileName, LPOFSTRUCT openInfo, bool ahead, const TargetLook& look, mode_t newMode)
{
    const std::string& native = look.native;
    TargetCheck check = CheckStagedTarget(look);
    if (check.verdict == TargetCheck::refuse) return RefuseOpen(openInfo, fileName, check.error, check.cause);
    if (check.verdict == TargetCheck::device) {
        // Written as it is, so never ahead of its turn.
        if (ahead) return RefuseOpen(openInfo, fileName, kErrorAccessDenied, ENXIO);
        return OpenDevice(fileName, openInfo, native);
    }
    if (!look.directory && !look.leaf.empty())
        return RefuseOpen(openInfo, fileName, OpenError(look.directoryError, true), look.directoryError);
    auto entry = std::make_unique<LzEntry>();
    entry->staged = std::make_unique<posix::StagedFile>();
    const struct stat* existing = check.exists ? &check.info : nullptr;
    bool made = ahead ? entry->staged->CreateUnnamed(native, existing, newMode, look.directory)
                      : entry->staged->Create(native, existing, newMode, look.directory);
    if (!made) return RefuseOpen(openInfo, fileName, OpenError(errno, true), errno);
    if (ahead) entry->aheadName = fileName;
    entry->stagedName = fileName;
    return StoreTarget(std::move(entry), openInfo, fileName);
}

// What OpenStaged would do, nothing made: refused as it would refuse, else
// a planned target, replacing whatever is at the name (a link, a device).
INT OpenPlanned(LPSTR fileName, LPOFSTRUCT openInfo, const TargetLook& look, bool madeWritable)
{
    TargetCheck check = CheckStagedTarget(look, madeWritable);
    if (check.verdict == TargetCheck::refuse) return RefuseOpen(openInfo, fileName, check.error, check.cause);
    if (check.verdict == TargetCheck::stage && !look.directory && !look.leaf.empty())
        return RefuseOpen(openInfo, fileName, OpenError(look.directoryError, true), look.directoryError);
    auto entry = std::make_unique<LzEntry>();
    entry->planned = true;
    entry->replaced = look.exists;
    return StoreTarget(std::move(entry), openInfo, fileName);
}

// The look the caller holds where it is of this name, else a new one, then
// held for it.
const TargetLook& HeldFor(LPCSTR fileName, stage::HeldLook* held)
{
    if (!*held || (*held)->name != fileName) *held = std::make_shared<const TargetLook>(LookAtTarget(fileName));
    return **held;
}

// A target staged ahead is looked at again as the staged open looks at it,
// now that the files before it have landed: FALSE where that open would
// not stage it as it was staged, and where the target is now the source
// itself, links followed (the engine's same-file test then leaves it).
// The look LookAtTarget takes, where the copy was staged in a tree level's
// folder held and its folder's path still leads to that folder: the name
// spelt by the folder's listing kept, and looked at in the folder held,
// which is the one the path of the folder is held as (so neither the held
// folders nor the path of the file are walked again). Else LookAtTarget's.
TargetLook LookAgain(const LzEntry* to)
{
    const posix::StagedFile& staged = *to->staged;
    std::string given = to->aheadName;
    std::replace(given.begin(), given.end(), '\\', '/');
    struct stat folder;
    std::string spelt;
    const std::string& path = staged.FolderPath();
    if (!staged.InHeldFolder() || path.back() != '/' || posix::DirectoryPart(given) != path ||
        stat(path.c_str(), &folder) != 0 || folder.st_dev != staged.FolderInfo().st_dev ||
        folder.st_ino != staged.FolderInfo().st_ino || !posix::ListedSpelling(given, folder, &spelt))
        return LookAtTarget(to->aheadName.c_str());
    TargetLook look;
    look.name = to->aheadName;
    look.leaf = spelt;
    look.native = path + spelt;
    look.directory = staged.Folder();
    look.exists = fstatat(look.At(), look.Relative(), &look.info, AT_SYMLINK_NOFOLLOW) == 0;
    if (!look.exists) look.error = errno;
    return look;
}

bool RecheckAhead(LzEntry* to)
{
    TargetLook look = LookAgain(to);
    TargetCheck check = CheckStagedTarget(look);
    if (check.verdict != TargetCheck::stage) return false;
    // One that may hold what the copy holds is compared in its turn.
    if (check.exists && check.info.st_size == to->sourceSize &&
        check.info.st_mtim.tv_sec == to->sourceModified.tv_sec &&
        check.info.st_mtim.tv_nsec == to->sourceModified.tv_nsec)
        return false;
    struct stat followed = check.info;
    if (S_ISLNK(check.info.st_mode) && fstatat(look.At(), look.Relative(), &followed, 0) != 0) followed = {};
    if (followed.st_dev == to->sourceDevice && followed.st_ino == to->sourceInode) return false;
    return to->staged->Retarget(look.native, check.exists ? &check.info : nullptr, look.directory.get());
}

}  // namespace

// Creates or empties the file named, never another one. A read-only file
// or a directory is refused before anything is touched, also for root.
INT lz::OpenTarget(LPSTR fileName, LPOFSTRUCT openInfo, WORD style)
{
    std::string native = posix::NativePath(fileName);
    struct stat info;
    if (stat(native.c_str(), &info) == 0 && (S_ISDIR(info.st_mode) || posix::IsReadOnly(native)))
        return RefuseOpen(openInfo, fileName, kErrorAccessDenied, S_ISDIR(info.st_mode) ? EISDIR : EACCES);
    int mode = (style & OF_READWRITE) ? O_RDWR : O_WRONLY;
    UniqueFd fd(posix::calls::Open(native.c_str(), mode | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd.Valid()) return RefuseOpen(openInfo, fileName, OpenError(errno, true), errno);
    auto entry = std::make_unique<LzEntry>();
    entry->fd = std::move(fd);
    return StoreTarget(std::move(entry), openInfo, fileName);
}

INT stage::Open(INT source, LPSTR fileName, LPOFSTRUCT openInfo, const HeldLook& look)
{
    return OpenStaged(fileName, openInfo, false, LookFor(fileName, look), NewTargetMode(source));
}

// Who the target is, by the look a staged open of it takes next (or one
// of the same name held already).
BOOL stage::IsSourceFile(INT source, LPCSTR path, HeldLook* held)
{
    const LzEntry* from = posix::LzHandles().Find(source);
    if (!from || from->IsTarget()) return FALSE;
    if (!from->twinOf.empty()) return files::IsSameFile(from->twinOf.c_str(), path);
    HeldLook look = held && *held && (*held)->name == path ? *held : nullptr;
    if (!look) look = std::make_shared<const TargetLook>(LookAtTarget(path));
    bool same = false;
    if (look->exists) {
        struct stat followed = look->info;
        bool known = !S_ISLNK(followed.st_mode) || fstatat(look->At(), look->Relative(), &followed, 0) == 0;
        same = known && followed.st_dev == from->info.st_dev && followed.st_ino == from->info.st_ino;
    }
    if (held) *held = std::move(look);
    return same;
}

INT stage::OpenAhead(INT source, LPSTR fileName, LPOFSTRUCT openInfo)
{
    return OpenStaged(fileName, openInfo, true, LookAtTarget(fileName), NewTargetMode(source));
}

INT stage::OpenAheadUnlooked(INT source, LPSTR fileName, LPOFSTRUCT openInfo)
{
    return OpenStaged(fileName, openInfo, true, UnlookedTarget(fileName), NewTargetMode(source));
}

BOOL stage::CommitAhead(INT target, LPCSTR sourcePath)
{
    const LzEntry* to = posix::LzHandles().Find(target);
    struct stat source;
    if (!to || !to->staged || !to->staged->IsAhead() || !posix::StatSource(sourcePath, &source) ||
        source.st_dev != to->sourceDevice || source.st_ino != to->sourceInode) {
        failure::KeepNone();
        return FALSE;
    }
    return Commit(target);
}

BOOL stage::CommitsKeep() { return TRUE; }

void stage::SetKeeper(Keeper keeper) { g_keeper = std::move(keeper); }

BOOL stage::Commit(INT target)
{
    LzEntry* to = posix::LzHandles().Find(target);
    if (!to || to->kind != LzKind::target) return FALSE;
    if (to->planned) return TRUE;
    if (to->staged && to->staged->IsAhead() && !RecheckAhead(to)) {
        failure::KeepNone();
        return FALSE;
    }
    // A device is written as it is, in the place of itself.
    if (!to->staged) return to->replaced = true;
    stage::Keeping keeping;
    bool keeps = g_keeper && g_keeper(to->stagedName.c_str(), &keeping);
    if (!to->staged->Commit(to->sourceMode, keeps ? &keeping : nullptr)) {
        failure::KeepSystemError(errno);
        return FALSE;
    }
    to->replaced = to->staged->Replaced();
    return TRUE;
}

BOOL landing::Replaced(INT target)
{
    const LzEntry* to = posix::LzHandles().Find(target);
    return to && to->kind == LzKind::target && to->replaced;
}

INT would::OpenStaged(INT, LPSTR fileName, LPOFSTRUCT openInfo, Seen seen, const stage::HeldLook& look)
{
    if (seen == Seen::inPlan) {
        auto entry = std::make_unique<LzEntry>();
        entry->planned = true;
        return StoreTarget(std::move(entry), openInfo, fileName);
    }
    return OpenPlanned(fileName, openInfo, LookFor(fileName, look), seen == Seen::madeWritable);
}

BOOL landing::HasSizeAndTime(INT source, LPCSTR path, stage::HeldLook* held)
{
    const LzEntry* from = posix::LzHandles().Find(source);
    if (!from || (from->kind != LzKind::plain && from->kind != LzKind::compressed)) return FALSE;
    const TargetLook& look = HeldFor(path, held);
    return look.exists && S_ISREG(look.info.st_mode) && look.info.st_size == from->CopySize() &&
           look.info.st_mtim.tv_sec == from->info.st_mtim.tv_sec &&
           look.info.st_mtim.tv_nsec == from->info.st_mtim.tv_nsec;
}

// The file opened is the one looked at.
BOOL landing::IsUnchanged(INT source, LPCSTR path, stage::HeldLook* held)
{
    if (!HasSizeAndTime(source, path, held)) return FALSE;
    const TargetLook& look = **held;
    UniqueFd target(openat(look.At(), look.Relative(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened;
    if (!target.Valid() || fstat(target.Get(), &opened) != 0 || opened.st_dev != look.info.st_dev ||
        opened.st_ino != look.info.st_ino)
        return FALSE;
    return posix::HoldsCopyOf(*posix::LzHandles().Find(source), target.Get());
}
