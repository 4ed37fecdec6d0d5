// LZ32's expansion functions over POSIX files. A handle indexes a table of
// open files: a source is read expanded when it holds an SZDD stream of mode
// 'A' and as it is otherwise; a target is an ordinary file.
//
// Unlike LZ32, an open for writing never falls back to another file name, a
// mode other than 'A' is an error, and a stream that ends before the length
// its header records is a read error.
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "block_writer.h"
#include "lz_posix.h"
#include "native_path.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/formats/szdd.h"
#include "platform/lz_common.h"
#include "platform/stage.h"
#include "platform/sys.h"
#include "staged_file.h"
#include "system_calls.h"
#include "target_folders.h"
#include "unique_fd.h"

namespace {

constexpr WORD kErrorFileNotFound = 2;
constexpr WORD kErrorPathNotFound = 3;
constexpr WORD kErrorAccessDenied = 5;
constexpr std::size_t kCopyBlock = 64 * 1024;
constexpr std::size_t kMaxName = 255;

// unreadable: a source whose first bytes could not be read, so that what
// it holds is unknown; its copy is a read error.
enum class Kind { plain, compressed, unknownMode, unreadable, target };

struct Entry {
    bool IsTarget() const { return kind == Kind::target; }
    UniqueFd fd;
    Kind kind;
    szdd::Header header;
    // A source: its state when opened, and its first block, read once for
    // the header test and then copied or expanded from memory.
    struct stat info {};
    std::unique_ptr<std::uint8_t[]> head;
    std::size_t headSize = 0;
    bool headIsAll = false;  // the read of the first block met the end
    int readError = 0;       // why that read failed, for an unreadable source
    // A staged target: fd is unused, and LZCopy records the source's mode.
    std::unique_ptr<posix::StagedFile> staged;
    mode_t sourceMode = 0666;
    // A source opened under its twin name: the name it was asked for.
    std::string twinOf;
    // A target staged ahead: its name as given, looked up again at commit,
    // and who its source is (LZCopy records it).
    std::string aheadName;
    dev_t sourceDevice = 0;
    ino_t sourceInode = 0;

    int Fd() const { return staged ? staged->Fd() : fd.Get(); }
};

lz::HandleTable<Entry> g_handles;
// The permission bits of the source this thread opened last: the engine
// opens a copy's source before its target, whose new file is then made
// with them.
thread_local mode_t t_lastSourceMode = 0600;

// The Win32 error an open reports for errno `error`.
WORD OpenError(int error, bool creating)
{
    switch (error) {
    case ENOENT:
        return creating ? kErrorPathNotFound : kErrorFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
        return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
        return kErrorAccessDenied;
    default:
        return kErrorFileNotFound;
    }
}

// An open regular file, links followed, and its state; errno is kept on
// failure. A FIFO or a device is opened without waiting and then refused.
// A name that opens as given is its native spelling; only one that does
// not is looked for in another letter case.
UniqueFd OpenExisting(const std::string& name, struct stat& info)
{
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
    std::string given = name;
    std::replace(given.begin(), given.end(), '\\', '/');
    UniqueFd fd(posix::calls::Open(given.c_str(), flags));
    if (!fd.Valid() && (errno == ENOENT || errno == ENOTDIR)) {
        int error = errno;
        std::string native = posix::NativePath(name.c_str());
        if (native != given) {
            fd.Reset(posix::calls::Open(native.c_str(), flags));
        } else {
            errno = error;
        }
    }
    if (!fd.Valid()) return fd;
    if (fstat(fd.Get(), &info) != 0) return UniqueFd();
    if (!S_ISREG(info.st_mode)) {
        errno = S_ISDIR(info.st_mode) ? EISDIR : ENXIO;
        return UniqueFd();
    }
    return fd;
}

Kind Classify(const std::uint8_t* bytes, ssize_t count, szdd::Header* header)
{
    if (count < 0) return Kind::unreadable;
    if (!szdd::ParseHeader(bytes, static_cast<std::size_t>(count), header)) return Kind::plain;
    return header->mode == szdd::kModeLzss ? Kind::compressed : Kind::unknownMode;
}

ssize_t ReadAt(int fd, std::uint8_t* buffer, std::size_t size, off_t offset)
{
    ssize_t count;
    do {
        count = posix::calls::PRead(fd, buffer, size, offset);
    } while (count < 0 && errno == EINTR);
    return count;
}

// The first block, or as much of the file as there is; after a failed
// read the source is unreadable.
void ReadHead(Entry& entry)
{
    entry.head.reset(new std::uint8_t[kCopyBlock]);
    std::size_t wanted = kCopyBlock;
    if (entry.info.st_size >= 0 && static_cast<std::uint64_t>(entry.info.st_size) < wanted) {
        wanted = static_cast<std::size_t>(entry.info.st_size) + 1;  // + 1 sees a file that grew
    }
    ssize_t count = ReadAt(entry.fd.Get(), entry.head.get(), wanted, 0);
    if (count < 0) entry.readError = errno;
    entry.headSize = count > 0 ? static_cast<std::size_t>(count) : 0;
    entry.headIsAll = count >= 0 && static_cast<std::size_t>(count) < wanted;
    entry.kind = Classify(entry.head.get(), count, &entry.header);
}

// GetExpandedNameA's open source, handed to the LZOpenFileA of the same name
// that follows it on the same thread in a tree copy, so that a compressed
// file is opened and its first block read once. The thread's next LZ call
// of any other kind, or a move of the current directory, lets it go.
struct Probed {
    std::string name;
    std::unique_ptr<Entry> entry;
};
thread_local Probed t_probed;

std::unique_ptr<Entry> TakeProbed(const std::string& name)
{
    std::unique_ptr<Entry> entry = std::move(t_probed.entry);
    bool same = entry && t_probed.name == name;
    t_probed.name.clear();
    return same ? std::move(entry) : nullptr;
}

// What a staged open needs to know of its target: its native path, its
// directory open where it can be, and its state, links not followed.
struct TargetLook {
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

// stage::IsSourceFile's look at its target, handed to the stage::Open of the
// same name that follows on the same thread; the thread's next LZ call of
// any other kind, or a move of the current directory, lets it go.
thread_local std::unique_ptr<TargetLook> t_looked;

TargetLook TakeLook(LPCSTR fileName)
{
    std::unique_ptr<TargetLook> look = std::move(t_looked);
    if (look && look->name == fileName) return std::move(*look);
    return LookAtTarget(fileName);
}

}  // namespace

void posix::ForgetProbed()
{
    TakeProbed("");
    t_looked.reset();
}

INT lz::OpenSource(LPSTR fileName, LPOFSTRUCT openInfo)
{
    t_looked.reset();
    std::string path = fileName;
    if (std::unique_ptr<Entry> probed = TakeProbed(path)) {
        t_lastSourceMode = probed->info.st_mode & 0777;
        lz::FillOpenInfo(openInfo, path, 0);
        return g_handles.Store(std::move(probed));
    }
    struct stat info;
    UniqueFd fd = OpenExisting(path, info);
    // The reason told is the first open's, unless that file is absent; the
    // error code the last open's, as LZ32 gives it.
    int reason = fd.Valid() ? 0 : errno;
    if (!fd.Valid() && lz::TwinName(path) != path) {
        path = lz::TwinName(path);
        fd = OpenExisting(path, info);
        if (!fd.Valid() && reason == ENOENT) reason = errno;
    }
    if (!fd.Valid()) {
        int error = errno;
        failure::KeepSystemError(static_cast<unsigned long>(reason));
        lz::FillOpenInfo(openInfo, path, OpenError(error, false));
        return LZERROR_BADINHANDLE;
    }
    auto entry = std::make_unique<Entry>();
    if (path != fileName) entry->twinOf = fileName;
    entry->fd = std::move(fd);
    entry->info = info;
    t_lastSourceMode = info.st_mode & 0777;
    ReadHead(*entry);
    lz::FillOpenInfo(openInfo, path, 0);
    return g_handles.Store(std::move(entry));
}

namespace {

// An open refused with the Win32 error `error`, for the reason errno
// `cause` gives.
INT Refuse(LPOFSTRUCT openInfo, LPCSTR fileName, WORD error, int cause)
{
    failure::KeepSystemError(cause);
    lz::FillOpenInfo(openInfo, fileName, error);
    return LZERROR_BADINHANDLE;
}

INT StoreTarget(std::unique_ptr<Entry> entry, LPOFSTRUCT openInfo, LPCSTR fileName)
{
    entry->kind = Kind::target;
    entry->header = {};
    lz::FillOpenInfo(openInfo, fileName, 0);
    return g_handles.Store(std::move(entry));
}

}  // namespace

// Creates or empties the file named, never another one. A read-only file
// or a directory is refused before anything is touched, also for root.
INT lz::OpenTarget(LPSTR fileName, LPOFSTRUCT openInfo, WORD style)
{
    posix::ForgetProbed();
    std::string native = posix::NativePath(fileName);
    struct stat info;
    if (stat(native.c_str(), &info) == 0 && (S_ISDIR(info.st_mode) || posix::IsReadOnly(native)))
        return Refuse(openInfo, fileName, kErrorAccessDenied, S_ISDIR(info.st_mode) ? EISDIR : EACCES);
    int mode = (style & OF_READWRITE) ? O_RDWR : O_WRONLY;
    UniqueFd fd(posix::calls::Open(native.c_str(), mode | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd.Valid()) return Refuse(openInfo, fileName, OpenError(errno, true), errno);
    auto entry = std::make_unique<Entry>();
    entry->fd = std::move(fd);
    return StoreTarget(std::move(entry), openInfo, fileName);
}

namespace {

// A character device (/dev/null, /dev/full) holds no installed file and
// cannot be staged: it is written as it is.
INT OpenDevice(LPSTR fileName, LPOFSTRUCT openInfo, const std::string& native)
{
    UniqueFd fd(posix::calls::Open(native.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info;
    if (!fd.Valid() || fstat(fd.Get(), &info) != 0 || !S_ISCHR(info.st_mode))
        return Refuse(openInfo, fileName, kErrorAccessDenied, fd.Valid() ? ENXIO : errno);
    auto entry = std::make_unique<Entry>();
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
TargetCheck CheckStagedTarget(const TargetLook& look)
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
    if (check.exists && (check.info.st_mode & S_IWUSR) == 0) return refuse(kErrorAccessDenied, EACCES);
    if (check.exists && faccessat(look.At(), look.Relative(), W_OK, AT_EACCESS) != 0)
        return refuse(OpenError(errno, true), errno);
    check.verdict = TargetCheck::stage;
    return check;
}

INT OpenStaged(LPSTR fileName, LPOFSTRUCT openInfo, bool ahead, const TargetLook& look)
{
    const std::string& native = look.native;
    TargetCheck check = CheckStagedTarget(look);
    if (check.verdict == TargetCheck::refuse) return Refuse(openInfo, fileName, check.error, check.cause);
    if (check.verdict == TargetCheck::device) {
        // Written as it is, so never ahead of its turn.
        if (ahead) return Refuse(openInfo, fileName, kErrorAccessDenied, ENXIO);
        return OpenDevice(fileName, openInfo, native);
    }
    if (!look.directory && !look.leaf.empty())
        return Refuse(openInfo, fileName, OpenError(look.directoryError, true), look.directoryError);
    auto entry = std::make_unique<Entry>();
    entry->staged = std::make_unique<posix::StagedFile>();
    const struct stat* existing = check.exists ? &check.info : nullptr;
    bool made = ahead ? entry->staged->CreateUnnamed(native, existing, t_lastSourceMode, look.directory)
                      : entry->staged->Create(native, existing, t_lastSourceMode, look.directory);
    if (!made) return Refuse(openInfo, fileName, OpenError(errno, true), errno);
    if (ahead) entry->aheadName = fileName;
    return StoreTarget(std::move(entry), openInfo, fileName);
}

// A target staged ahead is looked at again as the staged open looks at it,
// now that the files before it have landed: FALSE where that open would
// not stage it as it was staged, and where the target is now the source
// itself, links followed (the engine's same-file test then leaves it).
bool RecheckAhead(Entry* to)
{
    TargetLook look = LookAtTarget(to->aheadName.c_str());
    TargetCheck check = CheckStagedTarget(look);
    if (check.verdict != TargetCheck::stage) return false;
    struct stat followed = check.info;
    if (S_ISLNK(check.info.st_mode) && fstatat(look.At(), look.Relative(), &followed, 0) != 0) followed = {};
    if (followed.st_dev == to->sourceDevice && followed.st_ino == to->sourceInode) return false;
    return to->staged->Retarget(look.native, check.exists ? &check.info : nullptr, look.directory.get());
}

// Reads from `offset` on, the part of the file's first block held in
// memory first; a first block that was the whole file needs no more reads.
class FdReader : public szdd::Reader {
public:
    FdReader(int fd, off_t offset) : fd_(fd), offset_(offset), head_(nullptr), headSize_(0), headIsAll_(false) {}
    FdReader(const Entry& source, off_t offset)
        : fd_(source.fd.Get()),
          offset_(offset),
          head_(source.head.get()),
          headSize_(source.headSize),
          headIsAll_(source.headIsAll)
    {
    }
    long Read(std::uint8_t* buffer, std::size_t size) override
    {
        if (headIsAll_ && static_cast<std::uint64_t>(offset_) >= headSize_) return 0;
        if (static_cast<std::uint64_t>(offset_) < headSize_) {
            std::size_t count = std::min(size, headSize_ - static_cast<std::size_t>(offset_));
            std::memcpy(buffer, head_ + offset_, count);
            offset_ += static_cast<off_t>(count);
            return static_cast<long>(count);
        }
        ssize_t count = ReadAt(fd_, buffer, size, offset_);
        if (count > 0) offset_ += count;
        return count < 0 ? -1 : static_cast<long>(count);
    }

private:
    int fd_;
    off_t offset_;
    const std::uint8_t* head_;
    std::size_t headSize_;
    bool headIsAll_;
};

// LZCopy's result, and errno, as the blocks' writes would give them in the
// decoder's order: a write handed over before a read failed came first.
LONG Expand(const Entry& source, int target)
{
    FdReader reader(source, szdd::kHeaderSize);
    szdd::Result result;
    std::unique_ptr<posix::BackgroundWriter> background;
    if (source.info.st_size >= posix::kBackgroundWriteFrom) background = posix::BackgroundWriter::Claim(target);
    if (background) {
        result = szdd::Expand(reader, *background);
        int error = errno;
        if (!background->Finish()) return LZERROR_WRITE;
        errno = error;
    } else {
        posix::FdWriter writer(target);
        result = szdd::Expand(reader, writer);
    }
    if (result.status == szdd::Status::readFailed) return LZERROR_READ;
    if (result.status == szdd::Status::writeFailed) return LZERROR_WRITE;
    if (result.written < source.header.length) {
        errno = 0;  // the stream is short, the system is not to blame
        return LZERROR_READ;
    }
    return static_cast<LONG>(result.written);
}

// Copies from `offset` to the end through a user-space block.
LONG CopyByBlocks(int source, int target, off_t offset, LONG copied)
{
    std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[kCopyBlock]);
    FdReader reader(source, offset);
    posix::FdWriter writer(target);
    for (;;) {
        long count = reader.Read(block.get(), kCopyBlock);
        if (count < 0) return LZERROR_READ;
        if (count == 0) return copied;
        if (!writer.Write(block.get(), static_cast<std::size_t>(count))) return LZERROR_WRITE;
        copied += count;
    }
}

// The first block from memory, then the kernel up to the size the file had
// when opened. Where the kernel cannot copy (a device, another file system
// on an old kernel, or a failure whose side is unknown), the rest goes by
// blocks to the end, which tells a read failure from a write failure.
LONG CopyPlain(const Entry& source, int target)
{
    if (!posix::FdWriter(target).Write(source.head.get(), source.headSize)) return LZERROR_WRITE;
    off_t offset = static_cast<off_t>(source.headSize);
    if (source.headIsAll) return static_cast<LONG>(offset);
    // In pieces, so that a progress display sees a large file move.
    const off_t piece = 16 << 20;
    while (offset < source.info.st_size) {
        ssize_t count = posix::calls::CopyFileRange(source.fd.Get(), &offset, target, nullptr,
                                                    std::min(piece, source.info.st_size - offset));
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        posix::CountWritten(count);
    }
    if (offset == source.info.st_size && offset > 0) return static_cast<LONG>(offset);
    return CopyByBlocks(source.fd.Get(), target, offset, static_cast<LONG>(offset));
}

// The source's last write time, and for a staged target its mode.
void CopyAttributes(const Entry& source, Entry* target)
{
    const struct stat& info = source.info;
    struct timespec times[2] = {{0, UTIME_OMIT}, info.st_mtim};
    // A device keeps its own time: only a staged file's failure is told.
    if (posix::calls::FUtimens(target->Fd(), times) != 0 && target->staged)
        failure::WarnLastSystemError("Could not set the last write time of " + target->staged->Path());
    target->sourceMode = info.st_mode;
    target->sourceDevice = info.st_dev;
    target->sourceInode = info.st_ino;
}

LONG CopyContent(const Entry& from, int to)
{
    switch (from.kind) {
    case Kind::unknownMode:
        return LZERROR_UNKNOWNALG;
    case Kind::unreadable:
        errno = from.readError;
        return LZERROR_READ;
    case Kind::compressed:
        return Expand(from, to);
    default:
        return CopyPlain(from, to);
    }
}

// LZCopy once its handles are checked. A failure keeps the errno of the
// read or write that failed; the copy's other calls leave errno alone.
LONG CopyEntries(Entry* from, Entry* to)
{
    errno = 0;
    LONG result = CopyContent(*from, to->Fd());
    if (result >= 0) {
        CopyAttributes(*from, to);
    } else if (errno != 0) {
        failure::KeepSystemError(errno);
    } else {
        failure::KeepNone();
    }
    return result;
}

}  // namespace

LONG sys::LZCopy(INT source, INT target)
{
    posix::ForgetProbed();
    return g_handles.Copy(source, target, CopyEntries);
}

INT stage::Open(LPSTR fileName, LPOFSTRUCT openInfo)
{
    TargetLook look = TakeLook(fileName);
    posix::ForgetProbed();
    return OpenStaged(fileName, openInfo, false, look);
}

// Who the target is, by the look a staged open of it takes next.
BOOL stage::IsSourceFile(INT source, LPCSTR path)
{
    posix::ForgetProbed();
    Entry* from = g_handles.Find(source);
    if (!from || from->IsTarget()) return FALSE;
    if (!from->twinOf.empty()) return files::IsSameFile(from->twinOf.c_str(), path);
    auto look = std::make_unique<TargetLook>(LookAtTarget(path));
    bool same = false;
    if (look->exists) {
        struct stat followed = look->info;
        bool known = !S_ISLNK(followed.st_mode) || fstatat(look->At(), look->Relative(), &followed, 0) == 0;
        same = known && followed.st_dev == from->info.st_dev && followed.st_ino == from->info.st_ino;
    }
    t_looked = std::move(look);
    return same;
}

namespace {

// The helpers the open-file limit leaves room for: the update's own thread
// keeps the first descriptors for itself, and each helper may hold its
// share of the copies read ahead, the handles it closes for the update's
// thread, its source, its staged file and its directories.
long HelpersWithinFileLimit()
{
    constexpr long kKeptForTheUpdate = 64;
    constexpr long kPerHelper = 24;
    struct rlimit files;
    if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) return 64;
    return std::max(0L, (static_cast<long>(files.rlim_cur) - kKeptForTheUpdate) / kPerHelper);
}

}  // namespace

unsigned stage::AheadThreads()
{
    constexpr long kMostThreads = 4;
    long count = -1;
    if (const char* given = std::getenv("WENDRAKE_COPY_THREADS")) {
        char* end = nullptr;
        long asked = std::strtol(given, &end, 10);
        if (end != given && *end == '\0' && asked >= 0) count = std::min(asked, 64L);
    }
    if (count < 0) {
        cpu_set_t cpus;
        long processors = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
        count = std::clamp(processors - 1, 0L, kMostThreads);
    }
    return static_cast<unsigned>(std::min(count, HelpersWithinFileLimit()));
}

INT stage::OpenAhead(LPSTR fileName, LPOFSTRUCT openInfo)
{
    posix::ForgetProbed();
    return OpenStaged(fileName, openInfo, true, LookAtTarget(fileName));
}

BOOL stage::Commit(INT target)
{
    Entry* to = g_handles.Find(target);
    if (!to || to->kind != Kind::target) return FALSE;
    if (to->staged && to->staged->IsAhead() && !RecheckAhead(to)) {
        failure::KeepNone();
        return FALSE;
    }
    if (!to->staged || to->staged->Commit(to->sourceMode)) return TRUE;
    failure::KeepSystemError(errno);
    return FALSE;
}

void sys::LZClose(INT handle)
{
    posix::ForgetProbed();
    g_handles.Take(handle);
}

INT sys::GetExpandedNameA(LPSTR fileName, LPSTR expanded)
{
    posix::ForgetProbed();
    std::string name = fileName;
    if (name.size() > kMaxName) return -1;
    struct stat info;
    UniqueFd fd = OpenExisting(name, info);
    if (!fd.Valid()) return -1;
    auto entry = std::make_unique<Entry>();
    entry->fd = std::move(fd);
    entry->info = info;
    ReadHead(*entry);
    if (entry->kind == Kind::unreadable) return -1;
    std::string result = name;
    if (entry->kind == Kind::compressed) result = lz::ExpandedName(name, static_cast<char>(entry->header.lastChar));
    std::memcpy(expanded, result.c_str(), result.size() + 1);
    t_probed.name = name;
    t_probed.entry = std::move(entry);
    return 1;
}
