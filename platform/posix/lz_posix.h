// What the POSIX backend's LZ functions share: the entries that their
// handles index, and how an open is refused. Sources are opened in
// lz_sources_posix.cpp, targets checked and staged in lz_targets_posix.cpp,
// copies and expansions made in lz_copy_posix.cpp.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/formats/szdd.h"
#include "platform/lz_common.h"
#include "platform/wintypes.h"
#include "staged_file.h"
#include "unique_fd.h"

namespace posix {

// A compressed source this large has its expansion written on a second
// thread while the decoder goes on, where the process may run two and no
// other expansion has that thread; below it, the thread's start would cost
// more than it saves.
constexpr off_t kBackgroundWriteFrom = 1024 * 1024;
// A source's first block, read once for the header test and then copied or
// expanded from memory; plain copies go on in blocks of this size.
constexpr std::size_t kCopyBlock = 64 * 1024;

// The Win32 errors an open reports.
constexpr WORD kErrorFileNotFound = 2;
constexpr WORD kErrorPathNotFound = 3;
constexpr WORD kErrorAccessDenied = 5;

// unreadable: a source whose first bytes could not be read, so that what
// it holds is unknown; its copy is a read error.
enum class LzKind { plain, compressed, unknownMode, unreadable, target };

struct LzEntry {
    bool IsTarget() const { return kind == LzKind::target; }
    UniqueFd fd;
    LzKind kind;
    szdd::Header header;
    // A source: its state when opened, and its first block.
    struct stat info {};
    std::unique_ptr<std::uint8_t[]> head;
    std::size_t headSize = 0;
    bool headIsAll = false;  // the read of the first block met the end
    int readError = 0;       // why that read failed, for an unreadable source
    // A staged target: fd is unused, and LZCopy records the source's mode.
    std::unique_ptr<StagedFile> staged;
    mode_t sourceMode = 0666;
    std::string stagedName;  // a staged target's name as given, for the keeper

    // A source opened under its twin name: the name it was asked for.
    std::string twinOf;
    // A target staged ahead: its name as given, looked up again at commit,
    // and who its source is (LZCopy records it).
    std::string aheadName;
    dev_t sourceDevice = 0;
    ino_t sourceInode = 0;
    // and the size and last write time a copy of its source ends with.
    off_t sourceSize = -1;
    struct timespec sourceModified {};
    // A target of a dry run: nothing behind it. replaced: what its commit
    // did (or, planned, would do).
    bool planned = false;
    bool replaced = false;

    int Fd() const { return staged ? staged->Fd() : fd.Get(); }
    // A source: the size of what a copy of it writes, expanded or not.
    off_t CopySize() const { return kind == LzKind::compressed ? static_cast<off_t>(header.length) : info.st_size; }
};

lz::HandleTable<LzEntry>& LzHandles();

// The Win32 error an open reports for errno `error`.
WORD OpenError(int error, bool creating);
// An open refused with the Win32 error `error`, for the reason errno
// `cause` gives.
INT RefuseOpen(LPOFSTRUCT openInfo, LPCSTR fileName, WORD error, int cause);
// A target's entry stored, its open record filled.
INT StoreTarget(std::unique_ptr<LzEntry> entry, LPOFSTRUCT openInfo, LPCSTR fileName);

// The state of the file that sys::LZOpenFileA would open for `name` now,
// links followed (its twin name aside); FALSE with errno set when there is
// none.
bool StatSource(LPCSTR name, struct stat* info);

// pread, again where a signal cut it short.
ssize_t ReadAt(int fd, std::uint8_t* buffer, std::size_t size, off_t offset);

// TRUE when the file open as `fd`, read from its start, holds exactly what
// LZCopy would write from the source `from` (a compressed one expanded).
bool HoldsCopyOf(const LzEntry& from, int fd);

}  // namespace posix
