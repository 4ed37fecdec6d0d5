// Log files. Each append takes an exclusive lock on one byte far past any
// end the file will reach, moves to the end and writes, so the lines of
// two writers (handles or processes) never mix or overwrite each other:
// measured under Wine, writes through FILE_APPEND_DATA handles or at the
// offset that means "the end" lost lines when two handles wrote at once.
// A reparse point at the name is opened as itself and refused, never
// followed.
#include <windows.h>

#include "platform/append_file.h"
#include "platform/failure.h"

namespace {

// Released when its holder's handle closes, also when a killed process's
// handles do.
class AppendLock {
public:
    explicit AppendLock(HANDLE file) : m_file(file)
    {
        m_range.OffsetHigh = 0x40000000;
        m_held = LockFileEx(m_file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &m_range) != 0;
    }
    ~AppendLock()
    {
        if (m_held) UnlockFileEx(m_file, 0, 1, 0, &m_range);
    }
    AppendLock(const AppendLock&) = delete;
    AppendLock& operator=(const AppendLock&) = delete;
    bool Held() const { return m_held; }

private:
    HANDLE m_file;
    OVERLAPPED m_range = {};
    bool m_held;
};

}  // namespace

std::intptr_t appendfile::Open(LPCSTR path)
{
    HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        failure::KeepLastSystemError();
        return -1;
    }
    BY_HANDLE_FILE_INFORMATION info = {};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
        bool link = info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
        failure::Keep(link ? "it is a link" : "it is not a regular file");
        CloseHandle(file);
        return -1;
    }
    return reinterpret_cast<std::intptr_t>(file);
}

BOOL appendfile::Write(std::intptr_t file, const char* data, std::size_t size)
{
    HANDLE handle = reinterpret_cast<HANDLE>(file);
    AppendLock lock(handle);
    LARGE_INTEGER none = {};
    if (!lock.Held() || !SetFilePointerEx(handle, none, nullptr, FILE_END)) return FALSE;
    while (size > 0) {
        DWORD chunk = size > 0x10000000 ? 0x10000000 : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(handle, data, chunk, &written, nullptr) || written == 0) return FALSE;
        data += written;
        size -= written;
    }
    return TRUE;
}

void appendfile::Close(std::intptr_t file) { CloseHandle(reinterpret_cast<HANDLE>(file)); }
