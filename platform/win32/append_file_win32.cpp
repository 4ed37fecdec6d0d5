// Log files: a handle with FILE_APPEND_DATA and no FILE_WRITE_DATA, so each
// WriteFile lands whole at the end whoever else appends; a reparse point
// at the name is opened as itself and refused, never followed.
#include <windows.h>

#include "platform/sys.h"

std::intptr_t sys::OpenAppendFile(LPCSTR path)
{
    HANDLE file = CreateFileA(path, FILE_APPEND_DATA | SYNCHRONIZE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return -1;
    BY_HANDLE_FILE_INFORMATION info = {};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
        CloseHandle(file);
        return -1;
    }
    return reinterpret_cast<std::intptr_t>(file);
}

BOOL sys::AppendToFile(std::intptr_t file, const char* data, std::size_t size)
{
    while (size > 0) {
        DWORD chunk = size > 0x10000000 ? 0x10000000 : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(reinterpret_cast<HANDLE>(file), data, chunk, &written, nullptr) || written == 0) return FALSE;
        data += written;
        size -= written;
    }
    return TRUE;
}

void sys::CloseAppendFile(std::intptr_t file) { CloseHandle(reinterpret_cast<HANDLE>(file)); }
