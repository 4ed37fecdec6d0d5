// What a path names: a directory, the same file as another path, a file's
// identity.
#pragma once

#include <cstdint>

#include "platform/wintypes.h"

namespace files {

// TRUE when path names a directory (links followed); else FALSE with
// failure::LastReason telling why not.
BOOL IsDirectory(LPCSTR path);

// TRUE when both paths exist and name one file (by identity, not by text).
BOOL IsSameFile(LPCSTR first, LPCSTR second);

// Who a file or directory is, links followed: its volume and its number on
// that volume. Where the number is not known to be unique (a 64-bit file
// index, which ReFS does not keep unique; the full 128-bit ID is taken
// where the file system has one), also its size and last-write time, so
// that two files sharing a number still differ. FALSE when it cannot be
// asked.
struct Identity {
    std::uint64_t volume = 0;
    std::uint64_t file[2] = {0, 0};
    std::uint64_t size = 0;
    std::uint64_t written = 0;
    bool operator==(const Identity& other) const
    {
        return volume == other.volume && file[0] == other.file[0] && file[1] == other.file[1] &&
               size == other.size && written == other.written;
    }
};
BOOL GetIdentity(LPCSTR path, Identity* identity);

}  // namespace files
