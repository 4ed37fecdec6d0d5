// A file's identity from what the Win32 file information functions report.
// Include <windows.h> first.
#pragma once

#include <cstdint>

#include "platform/files.h"

namespace win32_files {

// The layout of FILE_ID_INFO: the volume's 64-bit serial number and the
// file's 128-bit ID.
struct FileIdInfo {
    std::uint64_t volumeSerialNumber;
    unsigned char fileId[16];
};

// The full ID where id is given (GetFileInformationByHandleEx answered for
// FileIdInfo); else the volume serial, the 64-bit index, the size and the
// last-write time of info.
files::Identity IdentityFrom(const BY_HANDLE_FILE_INFORMATION& info, const FileIdInfo* id);

// The identity of an open file (or directory); FALSE when it cannot be asked.
BOOL IdentityOf(HANDLE file, files::Identity* identity);

}  // namespace win32_files
