// LZCopy: a compressed source expanded by LZ32, a plain one copied in
// blocks of our own.
#include <algorithm>
#include <atomic>
#include <climits>
#include <memory>
#include <string>

#include "lz_win32.h"
#include "platform/failure.h"
#include "platform/stage.h"
#include "platform/sys.h"

namespace {

using win32_lz::Entry;
using win32_lz::Kind;

// What stage::BytesWritten tells: the plain copies' blocks (LZ32 expands the
// compressed files out of sight).
std::atomic<unsigned long long> g_bytesWritten{0};

// A plain file as LZ32's LZCopy copies one, from its start (where LZ32's
// look at the header leaves it) to its end, the target then taking the
// source's last write time; but in 64 KiB blocks where LZ32 reads and
// writes 1000 bytes at a time. The count is kept in 64 bits: a file over
// 2 GiB is copied and its count given as the largest a LONG holds, where
// LZ32's own count turns negative. A time not set is told, and the copy
// stands.
LONG CopyPlain(HANDLE source, HANDLE target, const std::string& targetName)
{
    constexpr DWORD kBlock = 64 * 1024;
    LARGE_INTEGER start = {};
    if (!SetFilePointerEx(source, start, nullptr, FILE_BEGIN)) return LZERROR_READ;
    std::unique_ptr<BYTE[]> block(new BYTE[kBlock]);
    ULONGLONG copied = 0;
    for (;;) {
        DWORD count = 0;
        if (!ReadFile(source, block.get(), kBlock, &count, nullptr)) return LZERROR_READ;
        if (count == 0) break;
        DWORD written = 0;
        if (!WriteFile(target, block.get(), count, &written, nullptr) || written != count) return LZERROR_WRITE;
        copied += count;
        g_bytesWritten.fetch_add(count, std::memory_order_relaxed);
    }
    FILETIME lastWrite;
    if (!GetFileTime(source, nullptr, nullptr, &lastWrite) || !SetFileTime(target, nullptr, nullptr, &lastWrite))
        failure::WarnLastSystemError("Could not set the last write time of " + targetName);
    return static_cast<LONG>(std::min<ULONGLONG>(copied, LONG_MAX));
}

LONG CopyContent(const Entry& from, const Entry& to)
{
    if (from.kind == Kind::unknownMode) return LZERROR_UNKNOWNALG;
    if (from.kind == Kind::tableFull) return LZERROR_GLOBALLOC;
    if (from.kind == Kind::plain) return CopyPlain(from.file, win32_lz::FileOf(to.lz), to.target);
    LONG result = ::LZCopy(from.lz.Get(), to.lz.Get());
    if (result >= 0 && from.kind == Kind::compressed && static_cast<DWORD>(result) < from.length) {
        SetLastError(0);  // the stream is short, the system is not to blame
        return LZERROR_READ;
    }
    return result;
}

// LZCopy once its handles are checked. A failure keeps the error of the
// read or write that failed in LZ32.
LONG CopyOpenFiles(Entry* from, Entry* to)
{
    SetLastError(0);
    LONG result = CopyContent(*from, *to);
    if (result < 0 && GetLastError() != 0) {
        failure::KeepLastSystemError();
    } else if (result < 0) {
        failure::KeepNone();
    }
    return result;
}

}  // namespace

unsigned long long stage::BytesWritten() { return g_bytesWritten.load(std::memory_order_relaxed); }

LONG sys::LZCopy(INT source, INT target) { return win32_lz::Handles().Copy(source, target, CopyOpenFiles); }
