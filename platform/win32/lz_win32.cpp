// LZ32's expansion functions, with the mends the POSIX backend has too: an
// open for writing never falls back to another file name, a mode other
// than 'A' is LZERROR_UNKNOWNALG, and a stream that ends before the length
// its header records is LZERROR_READ.
//
// A handle indexes a table of our own. Each entry holds what LZ32's LZCopy
// and LZClose take: an LZ handle from LZInit for a compressed source, else
// the file itself as an HFILE (LZClose closes either).
#include "lz_win32.h"

#include <vector>

#include "platform/failure.h"
#include "platform/sys.h"
#include "staged_win32.h"

namespace {

// LZ32 takes an HFILE in this range for one of its own handles.
constexpr INT kFirstLzHandle = 0x400;
constexpr INT kLzHandleCount = 16;

bool LooksLikeLzHandle(HANDLE handle)
{
    INT value = static_cast<INT>(reinterpret_cast<INT_PTR>(handle));
    return value >= kFirstLzHandle && value < kFirstLzHandle + kLzHandleCount;
}

}  // namespace

lz::HandleTable<win32_lz::Entry>& win32_lz::Handles()
{
    static lz::HandleTable<Entry> handles;
    return handles;
}

win32_lz::Lz32Handle win32_lz::AsHfile(Win32Handle file)
{
    std::vector<Win32Handle> held;
    while (LooksLikeLzHandle(file.Get())) {
        HANDLE copy = nullptr;
        if (!DuplicateHandle(GetCurrentProcess(), file.Get(), GetCurrentProcess(), &copy, 0, FALSE,
                             DUPLICATE_SAME_ACCESS))
            break;
        held.push_back(std::move(file));
        file = Win32Handle(copy);
    }
    return Lz32Handle(static_cast<HFILE>(reinterpret_cast<INT_PTR>(file.Release())));
}

std::unique_ptr<win32_lz::Entry> win32_lz::TargetEntry(Lz32Handle file)
{
    auto entry = std::make_unique<Entry>();
    entry->lz = std::move(file);
    entry->kind = Kind::target;
    return entry;
}

INT win32_lz::Refuse(LPOFSTRUCT openInfo, LPCSTR fileName, DWORD error)
{
    failure::KeepSystemError(error);
    lz::FillOpenInfo(openInfo, fileName, static_cast<WORD>(error));
    return LZERROR_BADINHANDLE;
}

// A staged target not committed leaves no temporary file.
void sys::LZClose(INT handle)
{
    std::unique_ptr<win32_lz::Entry> entry = win32_lz::Handles().Take(handle);
    if (!entry) return;
    entry->lz.Reset();
    if (!entry->staged.empty()) win32_staging::RemoveStaged(entry->staged);
}
