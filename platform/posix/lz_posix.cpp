// LZ32's expansion functions over POSIX files. A handle indexes a table of
// open files: a source is read expanded when it holds an SZDD stream of mode
// 'A' and as it is otherwise; a target is an ordinary file.
//
// Unlike LZ32, an open for writing never falls back to another file name, a
// mode other than 'A' is an error, and a stream that ends before the length
// its header records is a read error.
#include "lz_posix.h"

#include <errno.h>

#include "platform/failure.h"
#include "platform/sys.h"
#include "system_calls.h"

namespace posix {

lz::HandleTable<LzEntry>& LzHandles()
{
    static lz::HandleTable<LzEntry> handles;
    return handles;
}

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

INT RefuseOpen(LPOFSTRUCT openInfo, LPCSTR fileName, WORD error, int cause)
{
    failure::KeepSystemError(cause);
    lz::FillOpenInfo(openInfo, fileName, error);
    return LZERROR_BADINHANDLE;
}

INT StoreTarget(std::unique_ptr<LzEntry> entry, LPOFSTRUCT openInfo, LPCSTR fileName)
{
    entry->kind = LzKind::target;
    entry->header = {};
    lz::FillOpenInfo(openInfo, fileName, 0);
    return LzHandles().Store(std::move(entry));
}

ssize_t ReadAt(int fd, std::uint8_t* buffer, std::size_t size, off_t offset)
{
    ssize_t count;
    do {
        count = calls::PRead(fd, buffer, size, offset);
    } while (count < 0 && errno == EINTR);
    return count;
}

}  // namespace posix

void sys::LZClose(INT handle) { posix::LzHandles().Take(handle); }
