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



UniqueHandle OpenExisting(const std::string& name)
{
    return UniqueHandle(CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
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
    Entry entry{true, 0, Kind::plain, 0};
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
    return Store(Entry{true, AsHfile(std::move(file)), Kind::target, 0});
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
    ::LZClose(entry->lz);
    entry->used = false;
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
