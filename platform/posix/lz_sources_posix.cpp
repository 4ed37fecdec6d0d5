// The LZ functions' sources: opened by name, in another letter case where
// the name as given is not there, or under their twin name; each classified
// by its first block, read once.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "lz_posix.h"
#include "native_path.h"
#include "platform/failure.h"
#include "platform/stage.h"
#include "platform/sys.h"
#include "system_calls.h"

namespace {

using posix::LzEntry;
using posix::LzKind;

constexpr std::size_t kMaxName = 255;

// A regular file opened, links followed, and its state; errno is kept on
// failure. A FIFO or a device is opened without waiting and then refused.
UniqueFd OpenRegular(int at, const char* path, struct stat& info)
{
    UniqueFd fd(posix::calls::OpenAt(at, path, O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0));
    if (!fd.Valid()) return fd;
    if (fstat(fd.Get(), &info) != 0) return UniqueFd();
    if (!S_ISREG(info.st_mode)) {
        errno = S_ISDIR(info.st_mode) ? EISDIR : ENXIO;
        return UniqueFd();
    }
    return fd;
}

// A name that opens as given is its native spelling; only one that does
// not is looked for in another letter case.
UniqueFd OpenExisting(const std::string& name, struct stat& info)
{
    std::string given = name;
    std::replace(given.begin(), given.end(), '\\', '/');
    UniqueFd fd = OpenRegular(AT_FDCWD, given.c_str(), info);
    if (!fd.Valid() && (errno == ENOENT || errno == ENOTDIR)) {
        int error = errno;
        std::string native = posix::NativePath(name.c_str());
        if (native != given) {
            fd = OpenRegular(AT_FDCWD, native.c_str(), info);
        } else {
            errno = error;
        }
    }
    return fd;
}

// An entry of a folder by its name as listed: one component, never "." or
// "..".
UniqueFd OpenEntry(const stage::SourceFolder& folder, LPCSTR name, struct stat& info)
{
    if (folder.Handle() < 0 || !*name || std::strchr(name, '/') || std::strcmp(name, ".") == 0 ||
        std::strcmp(name, "..") == 0) {
        errno = ENOENT;
        return UniqueFd();
    }
    return OpenRegular(static_cast<int>(folder.Handle()), name, info);
}

LzKind Classify(const std::uint8_t* bytes, ssize_t count, szdd::Header* header)
{
    if (count < 0) return LzKind::unreadable;
    if (!szdd::ParseHeader(bytes, static_cast<std::size_t>(count), header)) return LzKind::plain;
    return header->mode == szdd::kModeLzss ? LzKind::compressed : LzKind::unknownMode;
}

// The first block, or as much of the file as there is; after a failed
// read the source is unreadable.
void ReadHead(LzEntry& entry)
{
    entry.head.reset(new std::uint8_t[posix::kCopyBlock]);
    std::size_t wanted = posix::kCopyBlock;
    if (entry.info.st_size >= 0 && static_cast<std::uint64_t>(entry.info.st_size) < wanted) {
        wanted = static_cast<std::size_t>(entry.info.st_size) + 1;  // + 1 sees a file that grew
    }
    ssize_t count = posix::ReadAt(entry.fd.Get(), entry.head.get(), wanted, 0);
    if (count < 0) entry.readError = errno;
    entry.headSize = count > 0 ? static_cast<std::size_t>(count) : 0;
    entry.headIsAll = count >= 0 && static_cast<std::size_t>(count) < wanted;
    entry.kind = Classify(entry.head.get(), count, &entry.header);
}

// The source's entry, its first block read.
INT StoreSource(UniqueFd fd, const struct stat& info, const std::string& path, const std::string& twinOf,
                LPOFSTRUCT openInfo)
{
    auto entry = std::make_unique<LzEntry>();
    entry->twinOf = twinOf;
    entry->fd = std::move(fd);
    entry->info = info;
    ReadHead(*entry);
    lz::FillOpenInfo(openInfo, path, 0);
    return posix::LzHandles().Store(std::move(entry));
}

// 1 and the name a compressed file lands under, from its header.
INT ExpandedNameOf(const UniqueFd& fd, const std::string& name, LPSTR expanded)
{
    std::uint8_t bytes[szdd::kHeaderSize];
    szdd::Header header;
    LzKind kind = Classify(bytes, posix::ReadAt(fd.Get(), bytes, sizeof bytes, 0), &header);
    if (kind == LzKind::unreadable) return -1;
    std::string result = name;
    if (kind == LzKind::compressed) result = lz::ExpandedName(name, static_cast<char>(header.lastChar));
    std::memcpy(expanded, result.c_str(), result.size() + 1);
    return 1;
}

}  // namespace

INT lz::OpenSource(LPSTR fileName, LPOFSTRUCT openInfo)
{
    std::string path = fileName;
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
        lz::FillOpenInfo(openInfo, path, posix::OpenError(error, false));
        return LZERROR_BADINHANDLE;
    }
    return StoreSource(std::move(fd), info, path, path != fileName ? fileName : "", openInfo);
}

INT sys::GetExpandedNameA(LPSTR fileName, LPSTR expanded)
{
    std::string name = fileName;
    if (name.size() > kMaxName) return -1;
    struct stat info;
    UniqueFd fd = OpenExisting(name, info);
    return fd.Valid() ? ExpandedNameOf(fd, name, expanded) : -1;
}

bool posix::StatSource(LPCSTR name, struct stat* info)
{
    std::string given = name;
    std::replace(given.begin(), given.end(), '\\', '/');
    if (stat(given.c_str(), info) == 0) return true;
    if (errno != ENOENT && errno != ENOTDIR) return false;
    std::string native = posix::NativePath(name);
    return native != given && stat(native.c_str(), info) == 0;
}

stage::SourceFolder::SourceFolder(LPCSTR path)
    : m_handle(posix::calls::Open(posix::NativePath(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
}

stage::SourceFolder::~SourceFolder()
{
    if (m_handle >= 0) close(static_cast<int>(m_handle));
}

INT stage::OpenSourceAhead(const SourceFolder& folder, LPCSTR name, LPOFSTRUCT openInfo, LPSTR expanded)
{
    struct stat info;
    UniqueFd fd = OpenEntry(folder, name, info);
    if (!fd.Valid()) return posix::RefuseOpen(openInfo, name, posix::OpenError(errno, false), errno);
    INT source = StoreSource(std::move(fd), info, name, "", openInfo);
    const LzEntry* entry = posix::LzHandles().Find(source);
    *expanded = '\0';
    if (entry->kind == LzKind::compressed) {
        std::string result = lz::ExpandedName(name, static_cast<char>(entry->header.lastChar));
        std::memcpy(expanded, result.c_str(), result.size() + 1);
    } else if (entry->kind != LzKind::unreadable) {
        std::memcpy(expanded, name, std::strlen(name) + 1);
    }
    return source;
}
