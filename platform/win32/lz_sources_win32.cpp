// The LZ functions' sources: opened by name, or under their twin name, and
// classified by their header.
#include <cstring>
#include <memory>
#include <string>

#include "lz_win32.h"
#include "platform/failure.h"
#include "platform/formats/szdd.h"
#include "platform/sys.h"

namespace {

using win32_lz::Entry;
using win32_lz::Kind;

constexpr std::size_t kMaxName = 255;

// A file on disk: a device or a pipe is opened without waiting, then refused.
Win32Handle OpenExisting(const std::string& name)
{
    Win32Handle file(CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.Valid() && GetFileType(file.Get()) != FILE_TYPE_DISK) {
        SetLastError(ERROR_ACCESS_DENIED);
        return Win32Handle();
    }
    return file;
}

// What the file's first bytes say; the file position goes back to 0.
Kind Classify(HANDLE file, szdd::Header* header)
{
    BYTE bytes[szdd::kHeaderSize];
    DWORD count = 0;
    BOOL read = ReadFile(file, bytes, sizeof bytes, &count, nullptr);
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    *header = {};
    if (!read || !szdd::ParseHeader(bytes, count, header)) return Kind::plain;
    return header->mode == szdd::kModeLzss ? Kind::compressed : Kind::unknownMode;
}

}  // namespace

INT lz::OpenSource(LPSTR fileName, LPOFSTRUCT openInfo)
{
    std::string path = fileName;
    Win32Handle file = OpenExisting(path);
    // The reason told is the first open's, unless that file is absent; the
    // error code the last open's, as LZ32 gives it.
    DWORD error = file.Valid() ? 0 : GetLastError();
    DWORD reason = error;
    if (!file.Valid() && lz::TwinName(path) != path) {
        path = lz::TwinName(path);
        file = OpenExisting(path);
        error = file.Valid() ? 0 : GetLastError();
        if (reason == ERROR_FILE_NOT_FOUND || reason == ERROR_PATH_NOT_FOUND) reason = error;
    }
    if (!file.Valid()) {
        failure::KeepSystemError(reason);
        lz::FillOpenInfo(openInfo, path, error == ERROR_PATH_NOT_FOUND ? ERROR_FILE_NOT_FOUND : error);
        return LZERROR_BADINHANDLE;
    }
    auto entry = std::make_unique<Entry>();
    if (path != fileName) entry->twinOf = fileName;
    szdd::Header header;
    entry->kind = Classify(file.Get(), &header);
    entry->length = header.length;
    entry->lz = win32_lz::AsHfile(std::move(file));
    entry->file = win32_lz::FileOf(entry->lz);
    if (entry->kind == Kind::compressed) {
        // Once LZInit succeeds, its handle owns the file.
        INT lz = LZInit(entry->lz.Get());
        if (lz < 0) {
            entry->kind = Kind::tableFull;
        } else {
            entry->lz.Release();
            entry->lz.Reset(lz);
        }
    }
    lz::FillOpenInfo(openInfo, path, 0);
    return win32_lz::Handles().Store(std::move(entry));
}

// LZ32's GetExpandedNameA opens through OpenFile, which refuses paths of
// 128 characters or more; the naming here is LZ32's, on any path length.
INT sys::GetExpandedNameA(LPSTR fileName, LPSTR expanded)
{
    std::string name = fileName;
    if (name.size() > kMaxName) return -1;
    Win32Handle file = OpenExisting(name);
    if (!file.Valid()) return -1;
    szdd::Header header;
    Kind kind = Classify(file.Get(), &header);
    std::string result = name;
    if (kind == Kind::compressed) result = lz::ExpandedName(name, static_cast<char>(header.lastChar));
    std::memcpy(expanded, result.c_str(), result.size() + 1);
    return 1;
}
