// _findfirst/_findnext over opendir/readdir. The entries are read at once
// and delivered as Windows would list them: "." and "..", then the names
// sorted without regard to letter case. The directory bit follows symbolic
// links, as Windows follows junctions.
//
// A name holding a backslash or a colon cannot exist on Windows, and the
// engine would read it as a path there, so such an entry is delivered
// refused (FindData::refused), as the Windows backend delivers it.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "native_path.h"
#include "platform/failure.h"
#include "platform/printable.h"
#include "platform/sys.h"

namespace {

struct Entry {
    std::string name;
    unsigned attrib;
    bool refused;
    // The sort's keys, made once: "." first, ".." next, then the name
    // folded to upper case.
    int rank = 2;
    std::string folded;
};

struct Enumeration {
    std::vector<Entry> entries;  // as read
    std::vector<std::uint32_t> order;  // entries' indexes sorted, cheaper to move than entries
    size_t next = 0;
};

// The enumerations _findfirst handed out and _findclose has not ended, so
// that a handle of no enumeration is refused, never read.
std::mutex g_openLock;
std::set<std::intptr_t> g_open;

Enumeration* OpenEnumeration(std::intptr_t handle)
{
    std::lock_guard<std::mutex> hold(g_openLock);
    return g_open.count(handle) ? reinterpret_cast<Enumeration*>(handle) : nullptr;
}

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

bool MatchesAll(const std::string& pattern) { return pattern == "*.*" || pattern == "*"; }

std::string Folded(const std::string& name)
{
    std::string folded(name);
    for (char& ch : folded)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return folded;
}

int RankOf(const char* name)
{
    if (name[0] != '.') return 2;
    if (name[1] == '\0') return 0;
    return name[1] == '.' && name[2] == '\0' ? 1 : 2;
}

Entry Listed(const char* name, unsigned attrib, bool refused)
{
    Entry entry{name, attrib, refused, RankOf(name), {}};
    entry.folded = Folded(entry.name);
    return entry;
}

bool WindowsOrder(const Entry& a, const Entry& b)
{
    if (a.rank != b.rank) return a.rank < b.rank;
    int order = a.folded.compare(b.folded);
    return order != 0 ? order < 0 : a.name < b.name;
}

// The entry's type from the listing where it tells; a link, or a file
// system that does not tell, costs a stat.
unsigned AttributesOf(DIR* dir, const dirent& entry)
{
    bool directory = entry.d_type == DT_DIR;
    if (entry.d_type == DT_LNK || entry.d_type == DT_UNKNOWN) {
        struct stat info;
        directory = fstatat(dirfd(dir), entry.d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
    }
    return directory ? _A_SUBDIR : 0x20;
}

std::unique_ptr<Enumeration> ReadDirectory(const std::string& directory, const std::string& pattern)
{
    std::unique_ptr<DIR, DirCloser> dir(opendir(directory.c_str()));
    if (!dir) return nullptr;
    auto enumeration = std::make_unique<Enumeration>();
    bool all = MatchesAll(pattern);
    while (dirent* entry = readdir(dir.get())) {
        if (!all && fnmatch(pattern.c_str(), entry->d_name, FNM_CASEFOLD) != 0) continue;
        if (std::strlen(entry->d_name) >= sizeof(sys::FindData::name)) continue;
        bool refused = std::strpbrk(entry->d_name, "\\:") != nullptr;
        enumeration->entries.push_back(Listed(entry->d_name, AttributesOf(dir.get(), *entry), refused));
    }
    const std::vector<Entry>& entries = enumeration->entries;
    enumeration->order.resize(entries.size());
    for (std::uint32_t i = 0; i < entries.size(); ++i) enumeration->order[i] = i;
    std::sort(enumeration->order.begin(), enumeration->order.end(),
              [&entries](std::uint32_t a, std::uint32_t b) { return WindowsOrder(entries[a], entries[b]); });
    return enumeration;
}

bool Deliver(Enumeration& enumeration, sys::FindData* data)
{
    if (enumeration.next >= enumeration.order.size()) return false;
    const Entry& entry = enumeration.entries[enumeration.order[enumeration.next++]];
    data->attrib = entry.attrib;
    std::memcpy(data->name, entry.name.c_str(), entry.name.size() + 1);
    data->refused.clear();
    if (entry.refused)
        data->refused = "the name holds a path separator or a drive colon; on the disk it is " +
                        PrintableText(entry.name.c_str());
    return true;
}

}  // namespace

std::intptr_t sys::_findfirst(const char* pattern, FindData* data)
{
    // The directory is looked up as any path; the pattern matches without
    // regard to case by itself.
    std::string given = pattern;
    size_t slash = given.find_last_of("\\/");
    std::string directory = slash == std::string::npos ? "." : (slash == 0 ? "/" : given.substr(0, slash));
    std::string namePattern = slash == std::string::npos ? given : given.substr(slash + 1);
    directory = posix::NativePath(directory.c_str());
    std::unique_ptr<Enumeration> enumeration = ReadDirectory(directory, namePattern);
    if (!enumeration) {
        failure::KeepSystemError(errno);  // the directory cannot be read
        return -1;
    }
    if (!Deliver(*enumeration, data)) {
        failure::KeepNone();  // nothing matches
        errno = ENOENT;
        return -1;
    }
    std::intptr_t handle = reinterpret_cast<std::intptr_t>(enumeration.release());
    std::lock_guard<std::mutex> hold(g_openLock);
    g_open.insert(handle);
    return handle;
}

int sys::_findnext(std::intptr_t handle, FindData* data)
{
    Enumeration* enumeration = OpenEnumeration(handle);
    if (!enumeration) {
        errno = EINVAL;
        return -1;
    }
    if (Deliver(*enumeration, data)) return 0;
    errno = ENOENT;
    return -1;
}

int sys::_findclose(std::intptr_t handle)
{
    {
        std::lock_guard<std::mutex> hold(g_openLock);
        if (g_open.erase(handle) == 0) {
            errno = EINVAL;
            return -1;
        }
    }
    std::unique_ptr<Enumeration> closed(reinterpret_cast<Enumeration*>(handle));
    return 0;
}
