// LZ32's expansion functions, with the mends the POSIX backend has too: an
// open for writing never falls back to another file name, a mode other
// than 'A' is LZERROR_UNKNOWNALG, and a stream that ends before the length
// its header records is LZERROR_READ.
//
// A handle indexes a table of our own. Each entry holds what LZ32's LZCopy
// and LZClose take: an LZ handle from LZInit for a compressed source, else
// the file itself as an HFILE (LZClose closes either).
#include <windows.h>
#include <lzexpand.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/lz_common.h"
#include "platform/sys.h"

namespace {

constexpr std::size_t kHeaderSize = 14;
constexpr BYTE kMagic[8] = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33};
constexpr BYTE kModeLzss = 'A';
constexpr std::size_t kMaxName = 255;
// LZ32 takes an HFILE in this range for one of its own handles.
constexpr INT kFirstLzHandle = 0x400;
constexpr INT kLzHandleCount = 16;

enum class Kind { plain, compressed, unknownMode, tableFull, target };

struct Entry {
    bool used;
    INT lz;
    Kind kind;
    DWORD length;
    // A staged target: lz is the temporary file until it is committed.
    std::string staged;
    std::string target;
    DWORD targetAttributes = INVALID_FILE_ATTRIBUTES;
};

std::vector<Entry> g_handles;

INT Store(const Entry& entry)
{
    for (std::size_t i = 0; i < g_handles.size(); ++i) {
        if (!g_handles[i].used) {
            g_handles[i] = entry;
            return static_cast<INT>(i);
        }
    }
    g_handles.push_back(entry);
    return static_cast<INT>(g_handles.size() - 1);
}

Entry* Find(INT handle)
{
    if (handle < 0 || static_cast<std::size_t>(handle) >= g_handles.size()) return nullptr;
    Entry* entry = &g_handles[static_cast<std::size_t>(handle)];
    return entry->used ? entry : nullptr;
}

class UniqueHandle {
public:
    explicit UniqueHandle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
    ~UniqueHandle()
    {
        if (Valid()) CloseHandle(handle_);
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.Release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept
    {
        std::swap(handle_, other.handle_);
        return *this;
    }
    bool Valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    HANDLE Get() const { return handle_; }
    HANDLE Release()
    {
        HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return handle;
    }

private:
    HANDLE handle_;
};

bool LooksLikeLzHandle(HANDLE handle)
{
    INT value = static_cast<INT>(reinterpret_cast<INT_PTR>(handle));
    return value >= kFirstLzHandle && value < kFirstLzHandle + kLzHandleCount;
}

// The file as an HFILE that LZ32 cannot mistake for one of its handles.
HFILE AsHfile(UniqueHandle file)
{
    std::vector<UniqueHandle> held;
    while (LooksLikeLzHandle(file.Get())) {
        HANDLE copy = nullptr;
        if (!DuplicateHandle(GetCurrentProcess(), file.Get(), GetCurrentProcess(), &copy, 0, FALSE,
                             DUPLICATE_SAME_ACCESS))
            break;
        held.push_back(std::move(file));
        file = UniqueHandle(copy);
    }
    return static_cast<HFILE>(reinterpret_cast<INT_PTR>(file.Release()));
}

// A file on disk: a device or a pipe is opened without waiting, then refused.
UniqueHandle OpenExisting(const std::string& name)
{
    UniqueHandle file(CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.Valid() && GetFileType(file.Get()) != FILE_TYPE_DISK) {
        SetLastError(ERROR_ACCESS_DENIED);
        return UniqueHandle();
    }
    return file;
}

// What the file's first bytes say; the file position goes back to 0.
Kind Classify(HANDLE file, DWORD* length)
{
    BYTE bytes[kHeaderSize];
    DWORD count = 0;
    BOOL read = ReadFile(file, bytes, sizeof bytes, &count, nullptr);
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    *length = 0;
    if (!read || count < kHeaderSize || std::memcmp(bytes, kMagic, sizeof kMagic) != 0) return Kind::plain;
    *length = bytes[10] | static_cast<DWORD>(bytes[11]) << 8 | static_cast<DWORD>(bytes[12]) << 16 |
              static_cast<DWORD>(bytes[13]) << 24;
    return bytes[8] == kModeLzss ? Kind::compressed : Kind::unknownMode;
}

INT OpenSource(LPSTR fileName, LPOFSTRUCT openInfo)
{
    std::string path = fileName;
    UniqueHandle file = OpenExisting(path);
    DWORD error = file.Valid() ? 0 : GetLastError();
    if (!file.Valid() && lz::TwinName(path) != path) {
        path = lz::TwinName(path);
        file = OpenExisting(path);
        error = file.Valid() ? 0 : GetLastError();
    }
    if (!file.Valid()) {
        lz::FillOpenInfo(openInfo, path, error == ERROR_PATH_NOT_FOUND ? ERROR_FILE_NOT_FOUND : error);
        return LZERROR_BADINHANDLE;
    }
    Entry entry{true, 0, Kind::plain, 0, {}, {}, INVALID_FILE_ATTRIBUTES};
    entry.kind = Classify(file.Get(), &entry.length);
    entry.lz = AsHfile(std::move(file));
    if (entry.kind == Kind::compressed) {
        INT lz = LZInit(entry.lz);
        if (lz < 0) {
            entry.kind = Kind::tableFull;
        } else {
            entry.lz = lz;
        }
    }
    lz::FillOpenInfo(openInfo, path, 0);
    return Store(entry);
}

// Creates or empties the file named, never another one. A read-only file
// or a directory is refused before anything is touched.
INT OpenTarget(LPSTR fileName, LPOFSTRUCT openInfo, WORD style)
{
    DWORD attributes = GetFileAttributesA(fileName);
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY))) {
        lz::FillOpenInfo(openInfo, fileName, ERROR_ACCESS_DENIED);
        return LZERROR_BADINHANDLE;
    }
    DWORD access = GENERIC_WRITE | ((style & OF_READWRITE) ? GENERIC_READ : 0);
    UniqueHandle file(CreateFileA(fileName, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) {
        lz::FillOpenInfo(openInfo, fileName, GetLastError());
        return LZERROR_BADINHANDLE;
    }
    lz::FillOpenInfo(openInfo, fileName, 0);
    return Store(Entry{true, AsHfile(std::move(file)), Kind::target, 0, {}, {}, INVALID_FILE_ATTRIBUTES});
}

INT Refuse(LPOFSTRUCT openInfo, LPCSTR fileName, DWORD error)
{
    lz::FillOpenInfo(openInfo, fileName, static_cast<WORD>(error));
    return LZERROR_BADINHANDLE;
}

// The attributes a replacement carries over from the file it replaces.
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

std::string StagedPathFor(const std::string& target)
{
    std::size_t end = target.find_last_of("\\/:");
    return (end == std::string::npos ? std::string() : target.substr(0, end + 1)) + lz::kStagedName;
}

// Refused as OpenTarget refuses, and where the target cannot be opened for
// writing (in use, or denied). A reparse point at the name is replaced,
// not followed; a character device is written as it is.
INT OpenStaged(LPSTR fileName, LPOFSTRUCT openInfo)
{
    DWORD attributes = GetFileAttributesA(fileName);
    bool link = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    if (attributes != INVALID_FILE_ATTRIBUTES && !link &&
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)))
        return Refuse(openInfo, fileName, ERROR_ACCESS_DENIED);
    UniqueHandle existing(CreateFileA(fileName, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    DWORD error = existing.Valid() ? 0 : GetLastError();
    if (existing.Valid() && GetFileType(existing.Get()) == FILE_TYPE_CHAR) {
        lz::FillOpenInfo(openInfo, fileName, 0);
        return Store(Entry{true, AsHfile(std::move(existing)), Kind::target, 0, {}, {}, INVALID_FILE_ATTRIBUTES});
    }
    if (!existing.Valid() && error != ERROR_FILE_NOT_FOUND) return Refuse(openInfo, fileName, error);
    existing = UniqueHandle();

    DWORD kept = link ? INVALID_FILE_ATTRIBUTES : attributes;
    Entry entry{true, 0, Kind::target, 0, StagedPathFor(fileName), fileName, kept};
    SetFileAttributesA(entry.staged.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(entry.staged.c_str());
    UniqueHandle file(CreateFileA(entry.staged.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) return Refuse(openInfo, fileName, GetLastError());
    entry.lz = AsHfile(std::move(file));
    lz::FillOpenInfo(openInfo, fileName, 0);
    return Store(entry);
}

// Closes the temporary file and puts it in the target's place.
bool Commit(Entry* entry)
{
    ::LZClose(entry->lz);
    std::string staged = std::move(entry->staged);
    entry->staged.clear();
    if (entry->targetAttributes != INVALID_FILE_ATTRIBUTES && (entry->targetAttributes & kKeptAttributes))
        SetFileAttributesA(staged.c_str(), entry->targetAttributes & kKeptAttributes);
    if (MoveFileExA(staged.c_str(), entry->target.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    SetFileAttributesA(staged.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(staged.c_str());
    return false;
}

// LZ32's GetExpandedNameA opens through OpenFile, which refuses paths of
// 128 characters or more; the naming below is LZ32's, on any path length.

char StoredChar(HANDLE file)
{
    BYTE bytes[kHeaderSize];
    DWORD count = 0;
    ReadFile(file, bytes, sizeof bytes, &count, nullptr);
    return count == kHeaderSize ? static_cast<char>(bytes[9]) : '\0';
}

}  // namespace

INT sys::LZOpenFileA(LPSTR fileName, LPOFSTRUCT openInfo, WORD style)
{
    if (style & OF_CREATE) return OpenTarget(fileName, openInfo, style);
    return OpenSource(fileName, openInfo);
}

LONG sys::LZCopy(INT source, INT target)
{
    Entry* from = Find(source);
    if (!from || from->kind == Kind::target) return LZERROR_BADINHANDLE;
    Entry* to = Find(target);
    if (!to) return LZERROR_BADOUTHANDLE;
    if (from->kind == Kind::unknownMode) return LZERROR_UNKNOWNALG;
    if (from->kind == Kind::tableFull) return LZERROR_GLOBALLOC;
    LONG result = ::LZCopy(from->lz, to->lz);
    if (result >= 0 && from->kind == Kind::compressed && static_cast<DWORD>(result) < from->length)
        return LZERROR_READ;
    return result;
}

void sys::LZClose(INT handle)
{
    Entry* entry = Find(handle);
    if (!entry) return;
    entry->used = false;
    if (entry->kind == Kind::target && entry->target.size() && entry->staged.empty()) return;  // committed
    ::LZClose(entry->lz);
    if (!entry->staged.empty()) DeleteFileA(entry->staged.c_str());
}

INT sys::LZOpenStagedA(LPSTR fileName, LPOFSTRUCT openInfo) { return OpenStaged(fileName, openInfo); }

BOOL sys::LZCommitStaged(INT target)
{
    Entry* entry = Find(target);
    if (!entry || entry->kind != Kind::target) return FALSE;
    return entry->staged.empty() || Commit(entry);
}

INT sys::GetExpandedNameA(LPSTR fileName, LPSTR expanded)
{
    std::string name = fileName;
    if (name.size() > kMaxName) return -1;
    UniqueHandle file = OpenExisting(name);
    if (!file.Valid()) return -1;
    DWORD length;
    std::string result = name;
    if (Classify(file.Get(), &length) == Kind::compressed) result = lz::ExpandedName(name, StoredChar(file.Get()));
    std::memcpy(expanded, result.c_str(), result.size() + 1);
    return 1;
}
