// Whole files staged as every installed file is: a temporary of the run's
// own beside the target, moved over it in one step.
#include <windows.h>

#include <string>

#include "platform/failure.h"
#include "platform/whole_file.h"
#include "platform/win32/staged_win32.h"
#include "platform/win32/win32_handle.h"

namespace {

bool WriteAll(HANDLE file, const char* data, std::size_t size)
{
    while (size > 0) {
        DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(file, data, chunk, &written, nullptr)) return false;
        if (written == 0) {
            SetLastError(ERROR_DISK_FULL);
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

}  // namespace

// MoveFileExA renames the entry at path, a link there included, and never
// writes through it.
BOOL wholefile::Replace(LPCSTR path, const char* data, std::size_t size)
{
    std::string staged = win32_staging::StagedPathFor(path);
    Win32Handle file = win32_staging::CreateStaged(staged);
    if (!file.Valid()) {
        failure::KeepLastSystemError();
        return FALSE;
    }
    bool written = WriteAll(file.Get(), data, size) && FlushFileBuffers(file.Get());
    DWORD error = GetLastError();
    file.Reset();
    if (written && MoveFileExA(staged.c_str(), path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return TRUE;
    if (written) error = GetLastError();
    win32_staging::RemoveStaged(staged);
    failure::KeepSystemError(error);
    return FALSE;
}
