#include "native_path.h"

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// The profile files' folding: ASCII letters only.
std::string Folded(const std::string& name)
{
    std::string folded(name);
    for (char& ch : folded)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return folded;
}

// The names of one directory by their folded form, as they were while the
// directory had the identity and modification time recorded here.
struct Listing {
    dev_t device = 0;
    ino_t inode = 0;
    struct timespec modified {};
    // The entry's name; "" where two entries fold alike.
    std::unordered_map<std::string, std::string> byFolded;

    // After a change of our own the next time seen is taken for its time.
    bool changedByUs = false;
    // When it was last looked at, for keeping the listings in use.
    std::uint64_t used = 0;

    bool Describes(const struct stat& info)
    {
        if (device != info.st_dev || inode != info.st_ino) return false;
        if (changedByUs) {
            changedByUs = false;
            modified = info.st_mtim;
        }
        return modified.tv_sec == info.st_mtim.tv_sec && modified.tv_nsec == info.st_mtim.tv_nsec;
    }
    void Stamp(const struct stat& info)
    {
        device = info.st_dev;
        inode = info.st_ino;
        modified = info.st_mtim;
    }
    void Add(const std::string& name)
    {
        auto inserted = byFolded.emplace(Folded(name), name);
        if (!inserted.second && inserted.first->second != name) inserted.first->second.clear();
    }
};

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

enum class Found { Exact, Other, None, NoDirectory, Unknown };

// Listings of the directories where a name was looked for; a few dozen are
// enough for a tree copy's levels.
class ListingCache {
public:
    // What directory holds under name's folded form: the exact name, the
    // one other entry (*entry), none, or no directory at all. With
    // readIfNeeded clear only a listing kept and still fresh answers, else
    // Unknown.
    Found Look(const std::string& directory, const std::string& name, bool readIfNeeded, std::string* entry)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        auto kept = m_listings.find(directory);
        if (!readIfNeeded && kept == m_listings.end()) return Found::Unknown;
        hold.unlock();
        struct stat info;
        if (stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return Found::NoDirectory;
        hold.lock();
        return LookAs(hold, directory, info, name, readIfNeeded, entry);
    }

    // The same for the directory's state `info`, already taken.
    Found LookAs(std::unique_lock<std::mutex>& hold, const std::string& directory, const struct stat& info,
                 const std::string& name, bool readIfNeeded, std::string* entry)
    {
        auto kept = m_listings.find(directory);
        Listing* listing = kept == m_listings.end() ? nullptr : &kept->second;
        if (!listing || !listing->Describes(info)) {
            if (!readIfNeeded) return Found::Unknown;
            listing = Read(directory, info);
            if (!listing) return Found::Unknown;
        }
        listing->used = ++m_uses;
        auto found = listing->byFolded.find(Folded(name));
        if (found == listing->byFolded.end()) return Found::None;
        if (found->second.empty()) return Found::Unknown;  // names that fold alike
        if (found->second == name) return Found::Exact;
        *entry = found->second;
        return Found::Other;
    }

    Found LookAs(const std::string& directory, const struct stat& info, const std::string& name, std::string* entry)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        return LookAs(hold, directory, info, name, false, entry);
    }

    // The directory's listing, if one is kept, takes in a change this
    // process has just made.
    void Note(const std::string& directory, const std::string& name, bool created)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        auto kept = m_listings.find(directory);
        if (kept == m_listings.end()) return;
        Listing& listing = kept->second;
        auto found = listing.byFolded.find(Folded(name));
        if (created) {
            listing.Add(name);
        } else if (found != listing.byFolded.end() && found->second.empty()) {
            // Which of the names that fold alike is left is not known.
            m_listings.erase(kept);
            return;
        } else if (found != listing.byFolded.end() && found->second == name) {
            listing.byFolded.erase(found);
        }
        listing.changedByUs = true;
    }

private:
    static constexpr std::size_t kKept = 64;

    // Read after its time was taken, so that a change while reading shows
    // as a new time at the next look.
    Listing* Read(const std::string& directory, const struct stat& info)
    {
        m_listings.erase(directory);
        std::unique_ptr<DIR, DirCloser> dir(opendir(directory.c_str()));
        if (!dir) return nullptr;
        if (m_listings.size() >= kKept) {
            // The one looked at longest ago goes.
            m_listings.erase(std::min_element(m_listings.begin(), m_listings.end(), [](const auto& a, const auto& b) {
                return a.second.used < b.second.used;
            }));
        }
        Listing& listing = m_listings[directory];
        listing.Stamp(info);
        while (dirent* entry = readdir(dir.get())) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") listing.Add(name);
        }
        return &listing;
    }

    std::mutex m_lock;
    std::unordered_map<std::string, Listing> m_listings;
    std::uint64_t m_uses = 0;
};

ListingCache& Cache()
{
    static ListingCache* cache = new ListingCache;  // used until the process ends
    return *cache;
}

std::string DirectoryOf(const std::string& prefix) { return prefix.empty() ? "." : prefix; }

std::string Joined(const std::string& prefix, const std::string& name)
{
    if (prefix.empty()) return name;
    return prefix.back() == '/' ? prefix + name : prefix + "/" + name;
}

// The path split after its directory and name: "a/b/c" gives "a/b", "c";
// "/c" gives "/", "c"; "c" gives "", "c".
std::pair<std::string, std::string> Split(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {"", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// path, which does not exist as given, with its last component looked up
// in its directory, and that directory's path resolved likewise when it
// does not exist as given either.
std::string Resolved(const std::string& path)
{
    auto parts = Split(path);
    const std::string& dir = parts.first;
    const std::string& name = parts.second;
    if (name.empty()) return dir.empty() || dir == "/" ? path : Resolved(dir) + "/";
    if (name == "." || name == "..") return path;
    std::string entry;
    Found found = Cache().Look(DirectoryOf(dir), name, true, &entry);
    if (found == Found::Other) return Joined(dir, entry);
    if (found != Found::NoDirectory || dir.empty() || dir == "/") return path;
    std::string resolvedDir = Resolved(dir);
    if (resolvedDir == dir) return path;
    found = Cache().Look(resolvedDir, name, true, &entry);
    return Joined(resolvedDir, found == Found::Other ? entry : name);
}

}  // namespace

std::string posix::NativePath(const char* path)
{
    std::string native(path ? path : "");
    std::replace(native.begin(), native.end(), '\\', '/');
    if (native.empty()) return native;
    // A fresh listing of the directory answers with one look at it.
    auto parts = Split(native);
    std::string entry;
    if (!parts.second.empty() && parts.second != "." && parts.second != "..") {
        switch (Cache().Look(DirectoryOf(parts.first), parts.second, false, &entry)) {
        case Found::Exact:
        case Found::None:
            return native;
        case Found::Other:
            return Joined(parts.first, entry);
        case Found::NoDirectory:
        case Found::Unknown:
            break;
        }
    }
    struct stat info;
    if (lstat(native.c_str(), &info) == 0 || (errno != ENOENT && errno != ENOTDIR)) return native;
    return Resolved(native);
}

bool posix::ListedSpelling(const std::string& nativePath, const struct stat& directory, std::string* spelt)
{
    auto parts = Split(nativePath);
    if (parts.second.empty() || parts.second == "." || parts.second == "..") return false;
    std::string entry;
    switch (Cache().LookAs(DirectoryOf(parts.first), directory, parts.second, &entry)) {
    case Found::Exact:
    case Found::None:
        *spelt = parts.second;
        return true;
    case Found::Other:
        *spelt = entry;
        return true;
    default:
        return false;
    }
}

void posix::NoteCreated(const std::string& nativePath)
{
    auto parts = Split(nativePath);
    Cache().Note(DirectoryOf(parts.first), parts.second, true);
}

void posix::NoteRemoved(const std::string& nativePath)
{
    auto parts = Split(nativePath);
    Cache().Note(DirectoryOf(parts.first), parts.second, false);
}

bool posix::IsReadOnly(const std::string& nativePath)
{
    struct stat info;
    return stat(nativePath.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & S_IWUSR) == 0;
}
