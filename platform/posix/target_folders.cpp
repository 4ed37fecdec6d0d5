#include "target_folders.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "native_path.h"
#include "platform/failure.h"
#include "platform/target_directory.h"
#include "staged_file.h"
#include "system_calls.h"

namespace posix {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

bool IsTrustedOwner(uid_t owner) { return owner == 0 || owner == geteuid(); }

// The components of a path with "." dropped and ".." taking away the one
// before it, as Windows reads a path; a relative path keeps its leading "..".
std::vector<std::string> Components(const std::string& path)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = std::min(path.find('/', start), path.size());
        std::string part = path.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (path[0] != '/')
                parts.push_back(part);
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    return parts;
}

// The first `count` components as a path; a full path's is also its key
// among the held folders.
std::string Joined(const std::vector<std::string>& parts, std::size_t count, bool absolute)
{
    std::string path;
    for (std::size_t i = 0; i < count; ++i) path += (i > 0 || absolute ? "/" : "") + parts[i];
    return path.empty() ? (absolute ? "/" : ".") : path;
}

// The tree levels' folders held now, by their full paths' keys; the copy
// ahead's helpers look here too.
class HeldFolders {
public:
    void Hold(const std::string& key, FolderFd folder)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_held.push_back({key, std::move(folder)});
    }
    void Release(const UniqueFd* folder)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        auto held = std::find_if(m_held.rbegin(), m_held.rend(),
                                 [folder](const Held& entry) { return entry.folder.get() == folder; });
        if (held != m_held.rend()) m_held.erase(std::next(held).base());
    }
    // The held folder of the most components that begin `parts`, and how
    // many those are; null and 0 when none.
    FolderFd Nearest(const std::vector<std::string>& parts, std::size_t* count)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        *count = 0;
        FolderFd nearest;
        if (m_held.empty()) return nearest;
        std::string key;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            key += "/" + parts[i];
            for (auto held = m_held.rbegin(); held != m_held.rend(); ++held) {
                if (held->key != key) continue;
                nearest = held->folder;
                *count = i + 1;
                break;
            }
        }
        return nearest;
    }
    bool Holds(const UniqueFd* folder)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return std::any_of(m_held.begin(), m_held.end(),
                           [folder](const Held& entry) { return entry.folder.get() == folder; });
    }

private:
    struct Held {
        std::string key;
        FolderFd folder;
    };
    std::mutex m_lock;
    std::vector<Held> m_held;
};

HeldFolders& Held()
{
    static HeldFolders* held = new HeldFolders;  // used until the process ends
    return *held;
}

// The folder `parts[from..]` below `at`; null with errno set.
FolderFd Descend(FolderFd at, const std::vector<std::string>& parts, std::size_t from)
{
    for (std::size_t i = from; i < parts.size(); ++i) {
        UniqueFd next = OpenFolderAt(at->Get(), parts[i]);
        if (!next.Valid()) return nullptr;
        at = std::make_shared<UniqueFd>(std::move(next));
    }
    return at;
}

FolderFd OpenStart(bool absolute)
{
    auto start = std::make_shared<UniqueFd>(calls::Open(absolute ? "/" : ".", kFolderFlags));
    if (!start->Valid()) return nullptr;
    return start;
}

}  // namespace

UniqueFd OpenFolderAt(int parent, const std::string& name)
{
    UniqueFd folder(calls::OpenAt(parent, name.c_str(), kFolderFlags | O_NOFOLLOW));
    if (folder.Valid() || (errno != ELOOP && errno != ENOTDIR)) return folder;
    int error = errno;
    // The link itself, so that its owner and its text are of one link.
    UniqueFd link(openat(parent, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat info;
    if (!link.Valid() || fstat(link.Get(), &info) != 0 || !S_ISLNK(info.st_mode)) {
        errno = error;
        return UniqueFd();
    }
    if (!IsTrustedOwner(info.st_uid)) {
        errno = ELOOP;
        return UniqueFd();
    }
    char text[4096];
    ssize_t length = readlinkat(link.Get(), "", text, sizeof text - 1);
    if (length <= 0) {
        if (length == 0) errno = ENOENT;
        return UniqueFd();
    }
    text[length] = '\0';
    return UniqueFd(calls::OpenAt(parent, text, kFolderFlags));
}

FolderFd OpenFolder(const std::string& path)
{
    bool absolute = !path.empty() && path[0] == '/';
    std::vector<std::string> parts = Components(path.empty() ? "." : path);
    std::size_t from = 0;
    FolderFd at = absolute ? Held().Nearest(parts, &from) : nullptr;
    if (!at) at = OpenStart(absolute);
    return at ? Descend(std::move(at), parts, from) : nullptr;
}

bool IsHeldFolder(const UniqueFd* folder) { return Held().Holds(folder); }

}  // namespace posix

namespace {

// A tree level's folder, held open.
struct HeldTarget {
    posix::FolderFd folder;
};

// The folder `name` in `parent`, made first where nothing is at its name;
// invalid with errno set when it is not there. It is made in the folder
// above and then opened as any other, so that what stands at its name a
// moment later is not what is held.
UniqueFd OpenOrMakeFolder(int parent, const std::string& name, const std::string& native, BOOL* made)
{
    UniqueFd folder = posix::OpenFolderAt(parent, name);
    if (folder.Valid() || errno != ENOENT) return folder;
    if (posix::calls::MkdirAt(parent, name.c_str(), 0777) != 0) return folder;
    *made = TRUE;
    posix::NoteCreated(native);
    return posix::OpenFolderAt(parent, name);
}

}  // namespace

files::TargetDirectory::TargetDirectory(LPCSTR path) : m_handle(0), m_made(FALSE), m_there(FALSE)
{
    std::string native = posix::NativePath(path);
    if (native.empty()) {
        failure::KeepSystemError(ENOENT);
        return;
    }
    std::vector<std::string> parts = posix::Components(native);
    if (parts.empty() || parts.back() == "..") {
        m_there = posix::OpenFolder(native) != nullptr;
        if (!m_there) failure::KeepSystemError(errno);
        return;
    }
    const bool absolute = native[0] == '/';
    posix::FolderFd parent = posix::OpenFolder(posix::Joined(parts, parts.size() - 1, absolute));
    UniqueFd folder = parent ? OpenOrMakeFolder(parent->Get(), parts.back(), native, &m_made) : UniqueFd();
    int error = errno;
    // A file of the name is there for the copies into it to fail on.
    m_there = folder.Valid() || (parent && error == ENOTDIR);
    if (!m_there) {
        failure::KeepSystemError(static_cast<unsigned long>(error));
        errno = error;
        return;
    }
    if (!folder.Valid()) return;
    auto held = new HeldTarget{std::make_shared<UniqueFd>(std::move(folder))};
    if (!m_made) posix::RemoveLeftTemporaries(held->folder->Get());
    if (absolute) posix::Held().Hold(posix::Joined(parts, parts.size(), true), held->folder);
    m_handle = reinterpret_cast<std::intptr_t>(held);
}

files::TargetDirectory::~TargetDirectory()
{
    auto held = reinterpret_cast<HeldTarget*>(m_handle);
    if (!held) return;
    posix::Held().Release(held->folder.get());
    delete held;
}
