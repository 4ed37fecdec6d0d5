// LZCopy: a compressed source expanded, any other copied as it is, then the
// source's last write time given to the target.
#include <errno.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "block_writer.h"
#include "lz_posix.h"
#include "platform/failure.h"
#include "platform/formats/same_content.h"
#include "platform/sys.h"
#include "system_calls.h"

namespace {

using posix::LzEntry;
using posix::LzKind;

// Reads from `offset` on, the part of the file's first block held in
// memory first; a first block that was the whole file needs no more reads.
class FdReader : public szdd::Reader {
public:
    FdReader(int fd, off_t offset) : fd_(fd), offset_(offset), head_(nullptr), headSize_(0), headIsAll_(false) {}
    FdReader(const LzEntry& source, off_t offset)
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
        ssize_t count = posix::ReadAt(fd_, buffer, size, offset_);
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
LONG Expand(const LzEntry& source, int target)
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
    std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[posix::kCopyBlock]);
    FdReader reader(source, offset);
    posix::FdWriter writer(target);
    for (;;) {
        long count = reader.Read(block.get(), posix::kCopyBlock);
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
LONG CopyPlain(const LzEntry& source, int target)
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
void CopyAttributes(const LzEntry& source, LzEntry* target)
{
    const struct stat& info = source.info;
    struct timespec times[2] = {{0, UTIME_OMIT}, info.st_mtim};
    // A device keeps its own time: only a staged file's failure is told.
    if (posix::calls::FUtimens(target->Fd(), times) != 0 && target->staged)
        failure::WarnLastSystemError("Could not set the last write time of " + target->staged->Path());
    target->sourceMode = info.st_mode;
    target->sourceDevice = info.st_dev;
    target->sourceInode = info.st_ino;
    target->sourceSize = source.CopySize();
    target->sourceModified = info.st_mtim;
}

LONG CopyContent(const LzEntry& from, int to)
{
    switch (from.kind) {
    case LzKind::unknownMode:
        return LZERROR_UNKNOWNALG;
    case LzKind::unreadable:
        errno = from.readError;
        return LZERROR_READ;
    case LzKind::compressed:
        return Expand(from, to);
    default:
        return CopyPlain(from, to);
    }
}

// Writes nothing and keeps nothing.
class Discard : public szdd::Writer {
public:
    bool Write(const std::uint8_t*, std::size_t) override { return true; }
};

// What CopyContent would give, read as far as that needs: a compressed
// source expanded in full, a plain one taken at its size.
LONG PlanContent(const LzEntry& from)
{
    if (from.kind != LzKind::compressed) {
        if (from.kind != LzKind::plain) return CopyContent(from, -1);
        return static_cast<LONG>(std::min<off_t>(from.info.st_size, LONG_MAX));
    }
    FdReader reader(from, szdd::kHeaderSize);
    Discard nowhere;
    szdd::Result result = szdd::Expand(reader, nowhere);
    if (result.status != szdd::Status::ok) return LZERROR_READ;
    if (result.written < from.header.length) {
        errno = 0;
        return LZERROR_READ;
    }
    return static_cast<LONG>(std::min<std::uint64_t>(result.written, LONG_MAX));
}

// LZCopy once its handles are checked. A failure keeps the errno of the
// read or write that failed; the copy's other calls leave errno alone. A
// dry run's target is written nothing.
LONG CopyOpenFiles(LzEntry* from, LzEntry* to)
{
    errno = 0;
    LONG result = to->planned ? PlanContent(*from) : CopyContent(*from, to->Fd());
    if (to->planned && result >= 0) return result;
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

LONG sys::LZCopy(INT source, INT target) { return posix::LzHandles().Copy(source, target, CopyOpenFiles); }

bool posix::HoldsCopyOf(const LzEntry& from, int fd)
{
    FdReader actual(fd, 0);
    if (from.kind == LzKind::compressed) {
        FdReader stream(from, szdd::kHeaderSize);
        return same_content::ExpandsTo(stream, actual);
    }
    FdReader expected(from, 0);
    return same_content::SameBytes(expected, actual);
}
