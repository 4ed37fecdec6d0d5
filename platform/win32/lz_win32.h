// What the Win32 backend's LZ functions share: the entries that their
// handles index, LZ32's handles owned, and how an open is refused. Sources
// are opened in lz_sources_win32.cpp, targets checked and staged in
// lz_targets_win32.cpp, copies made in lz_copy_win32.cpp.
#pragma once

#include <windows.h>

#include <lzexpand.h>

#include <memory>
#include <string>

#include "platform/lz_common.h"
#include "platform/unique_handle.h"
#include "win32_handle.h"

namespace win32_lz {

// What LZ32's LZCopy and LZClose take: one of its own handles, or a file
// as an HFILE; LZClose closes either.
struct Lz32HandleTraits {
    using Handle = INT;
    static INT Invalid() { return HFILE_ERROR; }
    static bool IsValid(INT handle) { return handle >= 0; }
    static bool Close(INT handle)
    {
        ::LZClose(handle);
        return true;
    }
};

using Lz32Handle = UniqueHandle<Lz32HandleTraits>;

// The file an HFILE from AsHfile stands for.
inline HANDLE FileOf(const Lz32Handle& file) { return reinterpret_cast<HANDLE>(static_cast<INT_PTR>(file.Get())); }

// The file as an HFILE that LZ32 cannot mistake for one of its handles.
Lz32Handle AsHfile(Win32Handle file);

enum class Kind { plain, compressed, unknownMode, tableFull, target };

struct Entry {
    bool IsTarget() const { return kind == Kind::target; }
    Lz32Handle lz;
    Kind kind = Kind::plain;
    DWORD length = 0;
    // A source: its file, which lz owns (directly, or through LZ32's state),
    // and the name it was asked for when it was opened under its twin name.
    HANDLE file = INVALID_HANDLE_VALUE;
    std::string twinOf;
    // A staged target: lz is the temporary file until it is committed.
    std::string staged;
    std::string target;
    DWORD targetAttributes = INVALID_FILE_ATTRIBUTES;
    // Why the target could not be opened for writing, when it was in use.
    DWORD openRefusal = 0;
};

lz::HandleTable<Entry>& Handles();

std::unique_ptr<Entry> TargetEntry(Lz32Handle file);

// An open refused with the Win32 error `error`, which is also its reason.
INT Refuse(LPOFSTRUCT openInfo, LPCSTR fileName, DWORD error);

}  // namespace win32_lz
