// LZ32's expansion functions, with the mends the POSIX backend has too: an
// open for writing never falls back to another file name, a mode other
// than 'A' is LZERROR_UNKNOWNALG, and a stream that ends before the length
// its header records is LZERROR_READ.
//
// A handle indexes a table of our own. Each entry holds what LZ32's LZCopy
// and LZClose take: an LZ handle from LZInit for a compressed source, else
// the file itself as an HFILE (LZClose closes either).
#include <windows.h>

#include <atomic>
#include <lzexpand.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/files.h"
#include "platform/formats/szdd.h"
#include "platform/in_use.h"
#include "platform/lz_common.h"
#include "platform/stage.h"
#include "platform/sys.h"
#include "platform/win32/file_identity_win32.h"
#include "platform/win32/in_use_win32.h"
#include "platform/win32/restart_win32.h"
#include "staged_win32.h"
#include "win32_handle.h"

namespace {

constexpr std::size_t kMaxName = 255;
// LZ32 takes an HFILE in this range for one of its own handles.
constexpr INT kFirstLzHandle = 0x400;
constexpr INT kLzHandleCount = 16;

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
HANDLE FileOf(const Lz32Handle& file) { return reinterpret_cast<HANDLE>(static_cast<INT_PTR>(file.Get())); }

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

lz::HandleTable<Entry> g_handles;

std::unique_ptr<Entry> TargetEntry(Lz32Handle file)
{
    auto entry = std::make_unique<Entry>();
    entry->lz = std::move(file);
    entry->kind = Kind::target;
    return entry;
}

bool LooksLikeLzHandle(HANDLE handle)
{
    INT value = static_cast<INT>(reinterpret_cast<INT_PTR>(handle));
    return value >= kFirstLzHandle && value < kFirstLzHandle + kLzHandleCount;
}

// The file as an HFILE that LZ32 cannot mistake for one of its handles.
Lz32Handle AsHfile(Win32Handle file)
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

// stage::IsSourceFile's look at a target named by a full path, handed to the
// stage::Open of the same name that follows; every look at a missing name
// costs Wine a scan of the directory. The next LZ call of any other kind
// lets it go.
struct TargetLook {
    std::string name;
    DWORD attributes;
    DWORD error;  // GetLastError after the look
};
thread_local std::unique_ptr<TargetLook> t_looked;

void ForgetLook() { t_looked.reset(); }

bool IsFullPath(LPCSTR path)
{
    auto separator = [](char ch) { return ch == '\\' || ch == '/'; };
    if (separator(path[0])) return separator(path[1]);
    return path[0] != '\0' && path[1] == ':' && separator(path[2]);
}

TargetLook LookAt(LPCSTR fileName)
{
    std::unique_ptr<TargetLook> look = std::move(t_looked);
    if (look && look->name == fileName) return *look;
    DWORD attributes = GetFileAttributesA(fileName);
    return {fileName, attributes, GetLastError()};
}

// GetExpandedNameA's open source, handed to the LZOpenFileA of the same file
// that follows it on the same thread in a tree copy, so that a compressed
// file is opened and its header read once. The file is known by its full
// path, so a move of the current directory in between finds another name.
// The thread's next LZ call of any other kind lets it go.
struct ProbedSource {
    std::string fullPath;
    Win32Handle file;
    Kind kind;
    szdd::Header header;
};
thread_local std::unique_ptr<ProbedSource> t_probed;

// The LZ calls other than LZOpenFileA for reading let go of what the last
// call kept for the next.
void ForgetKept()
{
    t_looked.reset();
    t_probed.reset();
}

// Empty where the path cannot be made full.
std::string FullPath(const std::string& name)
{
    char full[MAX_PATH];
    DWORD length = GetFullPathNameA(name.c_str(), sizeof full, full, nullptr);
    return length > 0 && length < sizeof full ? std::string(full, length) : std::string();
}

std::unique_ptr<ProbedSource> TakeProbed(const std::string& name)
{
    std::unique_ptr<ProbedSource> probed = std::move(t_probed);
    if (!probed) return nullptr;
    std::string full = FullPath(name);
    return !full.empty() && full == probed->fullPath ? std::move(probed) : nullptr;
}

}  // namespace

INT lz::OpenSource(LPSTR fileName, LPOFSTRUCT openInfo)
{
    ForgetLook();
    std::string path = fileName;
    std::unique_ptr<ProbedSource> probed = TakeProbed(path);
    Win32Handle file = probed ? std::move(probed->file) : OpenExisting(path);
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
    if (probed) {
        header = probed->header;
        entry->kind = probed->kind;
    } else {
        entry->kind = Classify(file.Get(), &header);
    }
    entry->length = header.length;
    entry->lz = AsHfile(std::move(file));
    entry->file = FileOf(entry->lz);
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
    return g_handles.Store(std::move(entry));
}

namespace {

// An open refused with the Win32 error `error`, which is also its reason.
INT Refuse(LPOFSTRUCT openInfo, LPCSTR fileName, DWORD error)
{
    failure::KeepSystemError(error);
    lz::FillOpenInfo(openInfo, fileName, static_cast<WORD>(error));
    return LZERROR_BADINHANDLE;
}

}  // namespace

// Creates or empties the file named, never another one. A read-only file
// or a directory is refused before anything is touched.
INT lz::OpenTarget(LPSTR fileName, LPOFSTRUCT openInfo, WORD style)
{
    ForgetKept();
    DWORD attributes = GetFileAttributesA(fileName);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)))
        return Refuse(openInfo, fileName, ERROR_ACCESS_DENIED);
    DWORD access = GENERIC_WRITE | ((style & OF_READWRITE) ? GENERIC_READ : 0);
    Win32Handle file(CreateFileA(fileName, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) return Refuse(openInfo, fileName, GetLastError());
    lz::FillOpenInfo(openInfo, fileName, 0);
    return g_handles.Store(TargetEntry(AsHfile(std::move(file))));
}

namespace {

using win32_staging::kKeptAttributes;

// Refused as OpenTarget refuses, and where the target cannot be opened for
// writing, unless it is in use, which only its commit can tell the end of.
// A reparse point at the name is replaced, not followed; a character
// device is written as it is.
INT OpenStaged(LPSTR fileName, LPOFSTRUCT openInfo)
{
    TargetLook look = LookAt(fileName);
    DWORD attributes = look.attributes;
    bool link = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    if (attributes != INVALID_FILE_ATTRIBUTES && !link &&
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)))
        return Refuse(openInfo, fileName, ERROR_ACCESS_DENIED);
    // A name that is simply not there needs no probe for writing; every
    // look at a missing name costs Wine a scan of the directory.
    bool absent = attributes == INVALID_FILE_ATTRIBUTES && look.error == ERROR_FILE_NOT_FOUND;
    DWORD openRefusal = 0;
    if (!absent) {
        const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
        Win32Handle existing(
            CreateFileA(fileName, GENERIC_WRITE, share, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        DWORD error = existing.Valid() ? 0 : GetLastError();
        if (existing.Valid() && GetFileType(existing.Get()) == FILE_TYPE_CHAR) {
            lz::FillOpenInfo(openInfo, fileName, 0);
            return g_handles.Store(TargetEntry(AsHfile(std::move(existing))));
        }
        if (!existing.Valid() && error != ERROR_FILE_NOT_FOUND) {
            if (!win32_in_use::IsSharingRefusal(error)) return Refuse(openInfo, fileName, error);
            openRefusal = error;
        }
    }

    std::string staged = win32_staging::StagedPathFor(fileName);
    Win32Handle file = win32_staging::CreateStaged(staged);
    if (!file.Valid()) return Refuse(openInfo, fileName, GetLastError());
    auto entry = TargetEntry(AsHfile(std::move(file)));
    entry->staged = staged;
    entry->target = fileName;
    entry->targetAttributes = link ? INVALID_FILE_ATTRIBUTES : attributes;
    entry->openRefusal = openRefusal;
    lz::FillOpenInfo(openInfo, fileName, 0);
    return g_handles.Store(std::move(entry));
}

// Closes the temporary file and puts it in the target's place. A target in
// use keeps the temporary file for the next try, and as its reason the
// open's refusal where there was one.
bool Commit(Entry* entry)
{
    entry->lz.Close();
    win32_in_use::DeleteMovedAside(entry->target);
    if (entry->targetAttributes != INVALID_FILE_ATTRIBUTES && (entry->targetAttributes & kKeptAttributes))
        if (!SetFileAttributesA(entry->staged.c_str(), entry->targetAttributes & kKeptAttributes))
            failure::WarnLastSystemError("Could not set the attributes of " + entry->target);
    if (MoveFileExA(entry->staged.c_str(), entry->target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        entry->staged.clear();
        win32_restart::CancelEarlierReplacement(entry->target);
        return true;
    }
    DWORD error = GetLastError();
    bool inUse = win32_in_use::NoteRefusal(error, entry->target);
    failure::KeepSystemError(inUse && entry->openRefusal ? entry->openRefusal : error);
    if (inUse) return false;
    win32_staging::RemoveStaged(entry->staged);
    entry->staged.clear();
    return false;
}

// What stage::BytesWritten tells: the plain copies' blocks (LZ32 expands the
// compressed files out of sight).
std::atomic<unsigned long long> g_bytesWritten{0};

// A plain file as LZ32's LZCopy copies one, from its start (where LZ32's
// look at the header leaves it) to its end, the target then taking the
// source's last write time; but in 64 KiB blocks where LZ32 reads and
// writes 1000 bytes at a time. The count is kept in 64 bits: a file over
// 2 GiB is copied and its count given as the largest a LONG holds, where
// LZ32's own count turns negative. A time not set is told, and the copy
// stands.
LONG CopyPlain(HANDLE source, HANDLE target, const std::string& targetName)
{
    constexpr DWORD kBlock = 64 * 1024;
    LARGE_INTEGER start = {};
    if (!SetFilePointerEx(source, start, nullptr, FILE_BEGIN)) return LZERROR_READ;
    std::unique_ptr<BYTE[]> block(new BYTE[kBlock]);
    ULONGLONG copied = 0;
    for (;;) {
        DWORD count = 0;
        if (!ReadFile(source, block.get(), kBlock, &count, nullptr)) return LZERROR_READ;
        if (count == 0) break;
        DWORD written = 0;
        if (!WriteFile(target, block.get(), count, &written, nullptr) || written != count) return LZERROR_WRITE;
        copied += count;
        g_bytesWritten.fetch_add(count, std::memory_order_relaxed);
    }
    FILETIME lastWrite;
    if (!GetFileTime(source, nullptr, nullptr, &lastWrite) || !SetFileTime(target, nullptr, nullptr, &lastWrite))
        failure::WarnLastSystemError("Could not set the last write time of " + targetName);
    return static_cast<LONG>(std::min<ULONGLONG>(copied, LONG_MAX));
}

LONG CopyContent(const Entry& from, const Entry& to)
{
    if (from.kind == Kind::unknownMode) return LZERROR_UNKNOWNALG;
    if (from.kind == Kind::tableFull) return LZERROR_GLOBALLOC;
    if (from.kind == Kind::plain) return CopyPlain(from.file, FileOf(to.lz), to.target);
    LONG result = ::LZCopy(from.lz.Get(), to.lz.Get());
    if (result >= 0 && from.kind == Kind::compressed && static_cast<DWORD>(result) < from.length) {
        SetLastError(0);  // the stream is short, the system is not to blame
        return LZERROR_READ;
    }
    return result;
}

// LZCopy once its handles are checked. A failure keeps the error of the
// read or write that failed in LZ32.
LONG CopyEntries(Entry* from, Entry* to)
{
    SetLastError(0);
    LONG result = CopyContent(*from, *to);
    if (result < 0 && GetLastError() != 0) {
        failure::KeepLastSystemError();
    } else if (result < 0) {
        failure::KeepNone();
    }
    return result;
}

}  // namespace

unsigned long long stage::BytesWritten() { return g_bytesWritten.load(std::memory_order_relaxed); }

LONG sys::LZCopy(INT source, INT target)
{
    ForgetKept();
    return g_handles.Copy(source, target, CopyEntries);
}

// A staged target not committed leaves no temporary file.
void sys::LZClose(INT handle)
{
    ForgetKept();
    std::unique_ptr<Entry> entry = g_handles.Take(handle);
    if (!entry) return;
    entry->lz.Reset();
    if (!entry->staged.empty()) win32_staging::RemoveStaged(entry->staged);
}

// The target's look that stage::IsSourceFile kept is this open's to take.
INT stage::Open(LPSTR fileName, LPOFSTRUCT openInfo)
{
    t_probed.reset();
    return OpenStaged(fileName, openInfo);
}

// LZ32's handles live in one table of its own without a lock, so no other
// thread may copy while the worker does: copies are never made ahead.
unsigned stage::AheadThreads() { return 0; }

INT stage::OpenAhead(LPSTR fileName, LPOFSTRUCT openInfo)
{
    failure::KeepNone();
    lz::FillOpenInfo(openInfo, fileName, ERROR_NOT_SUPPORTED);
    return LZERROR_BADOUTHANDLE;
}

// The target's identity is asked only when it is there; the source's comes
// from the file the open holds.
BOOL stage::IsSourceFile(INT source, LPCSTR path)
{
    ForgetKept();
    Entry* from = g_handles.Find(source);
    if (!from || from->IsTarget()) return FALSE;
    if (!from->twinOf.empty()) return files::IsSameFile(from->twinOf.c_str(), path);
    DWORD attributes = GetFileAttributesA(path);
    DWORD error = GetLastError();
    if (IsFullPath(path)) t_looked.reset(new TargetLook{path, attributes, error});
    if (attributes == INVALID_FILE_ATTRIBUTES && (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND))
        return FALSE;
    files::Identity target;
    files::Identity opened;
    return files::GetIdentity(path, &target) && win32_files::IdentityOf(from->file, &opened) && opened == target;
}

BOOL stage::Commit(INT target)
{
    ForgetKept();
    Entry* entry = g_handles.Find(target);
    if (!entry || entry->kind != Kind::target) return FALSE;
    return entry->staged.empty() || Commit(entry);
}

// The staged file stays where it was put; the reason of the refusal stays.
in_use::Placement in_use::PlaceStaged(INT target)
{
    ForgetKept();
    Entry* entry = g_handles.Find(target);
    if (!entry || entry->kind != Kind::target || entry->staged.empty()) return in_use::Placement::notPlaced;
    std::string reason = failure::LastReason();
    in_use::Placement placed = win32_in_use::PlaceStaged(entry->staged, entry->target);
    if (placed == in_use::Placement::notPlaced) {
        win32_staging::RemoveStaged(entry->staged);
        failure::Keep(reason);
        if (entry->openRefusal) placed = in_use::Placement::notOpened;
    }
    entry->staged.clear();
    return placed;
}

// LZ32's GetExpandedNameA opens through OpenFile, which refuses paths of
// 128 characters or more; the naming here is LZ32's, on any path length.
INT sys::GetExpandedNameA(LPSTR fileName, LPSTR expanded)
{
    ForgetKept();
    std::string name = fileName;
    if (name.size() > kMaxName) return -1;
    Win32Handle file = OpenExisting(name);
    if (!file.Valid()) return -1;
    szdd::Header header;
    Kind kind = Classify(file.Get(), &header);
    std::string result = name;
    if (kind == Kind::compressed) result = lz::ExpandedName(name, static_cast<char>(header.lastChar));
    std::memcpy(expanded, result.c_str(), result.size() + 1);
    std::string full = FullPath(name);
    if (!full.empty()) t_probed.reset(new ProbedSource{full, std::move(file), kind, header});
    return 1;
}
