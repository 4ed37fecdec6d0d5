#include "writes.h"

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "platform/landing.h"
#include "platform/stage.h"
#include "platform/sys.h"
#include "platform/would.h"

namespace {

std::atomic<bool> g_dryRun{false};

// A source the plan has landed at a target: the target then holds its
// bytes, with its size and last-write time.
struct LandedSource {
    files::Identity identity;
    std::string path;
};

// What the plan has made so far, by path with ASCII letters folded and
// either separator taken as a backslash, as the file systems match names.
class Planned {
public:
    void Clear()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_folders.clear();
        m_files.clear();
        m_writable.clear();
    }
    void AddFolder(LPCSTR path)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_folders.insert(Key(path));
    }
    // The source that landed there.
    void AddFile(LPCSTR path, const LandedSource& source)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_files[Key(path)] = source;
    }
    BOOL HasFolder(LPCSTR path) const
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_folders.count(Key(path)) != 0;
    }
    // Whether the plan has landed a file at path; which source, in *landed.
    BOOL File(LPCSTR path, LandedSource* landed = nullptr) const
    {
        std::lock_guard<std::mutex> hold(m_lock);
        auto found = m_files.find(Key(path));
        if (found == m_files.end()) return FALSE;
        if (landed) *landed = found->second;
        return TRUE;
    }
    // A file whose second chance made it writable.
    void MakeWritable(LPCSTR path)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_writable.insert(Key(path));
    }
    BOOL IsWritable(LPCSTR path) const
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_writable.count(Key(path)) != 0;
    }
    // The folder of the path is one the plan makes.
    BOOL InFolder(LPCSTR path) const
    {
        std::string key = Key(path);
        std::string::size_type slash = key.rfind('\\');
        if (slash == std::string::npos) return FALSE;
        std::lock_guard<std::mutex> hold(m_lock);
        return m_folders.count(key.substr(0, slash)) != 0;
    }

private:
    static std::string Key(LPCSTR path)
    {
        std::string key;
        for (LPCSTR p = path; *p; ++p) {
            char ch = *p == '/' ? '\\' : *p;
            if (ch == '\\' && !key.empty() && key.back() == '\\') continue;
            key += ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + ('a' - 'A')) : ch;
        }
        while (key.size() > 1 && key.back() == '\\') key.pop_back();
        return key;
    }

    mutable std::mutex m_lock;
    std::set<std::string> m_folders;
    std::set<std::string> m_writable;
    std::map<std::string, LandedSource> m_files;
};

Planned g_planned;

}  // namespace

void SetDryRun(BOOL dryRun)
{
    g_dryRun = dryRun != FALSE;
    g_planned.Clear();
}

BOOL IsDryRun() { return g_dryRun; }

INT writes::OpenTarget(INT source, LPCSTR target, OFSTRUCT* openInfo, const stage::HeldLook& look)
{
    LPSTR name = const_cast<LPSTR>(target);
    if (!g_dryRun) return stage::Open(source, name, openInfo, look);
    if (g_planned.File(target) || g_planned.InFolder(target))
        return would::OpenStaged(source, name, openInfo, would::Seen::inPlan);
    would::Seen seen = g_planned.IsWritable(target) ? would::Seen::madeWritable : would::Seen::onDisk;
    return would::OpenStaged(source, name, openInfo, seen, seen == would::Seen::onDisk ? look : nullptr);
}

int writes::MakeWritable(LPCSTR target)
{
    if (!g_dryRun) return sys::_chmod(target, _S_IWRITE);
    if (would::MakeWritable(target) != 0) return -1;
    g_planned.MakeWritable(target);
    return 0;
}

// A file the plan has landed is its source as the copy leaves it: unchanged
// where that is this copy's source, or a file whose size, time and bytes
// are what this copy gives (the real run's look at the target it made).
BOOL writes::IsUnchanged(INT source, LPCSTR sourcePath, LPCSTR target, stage::HeldLook* look)
{
    if (g_dryRun) {
        LandedSource landed;
        if (g_planned.File(target, &landed)) {
            files::Identity identity;
            if (files::GetIdentity(sourcePath, &identity) && identity == landed.identity) return TRUE;
            stage::HeldLook atLanded;
            return landing::IsUnchanged(source, landed.path.c_str(), &atLanded);
        }
        if (g_planned.InFolder(target)) return FALSE;
    }
    return landing::IsUnchanged(source, target, look);
}

BOOL writes::Landed(INT handle, LPCSTR sourcePath, LPCSTR target)
{
    BOOL replaced = landing::Replaced(handle);
    if (!g_dryRun) return replaced;
    replaced = replaced || g_planned.File(target);
    LandedSource landed;
    if (!files::GetIdentity(sourcePath, &landed.identity)) landed.identity = {};
    landed.path = sourcePath;
    g_planned.AddFile(target, landed);
    return replaced;
}

BOOL writes::Exists(LPCSTR target)
{
    if (g_dryRun && (g_planned.File(target) || g_planned.HasFolder(target))) return TRUE;
    return sys::_access(target, 0) == 0;
}

BOOL writes::WriteProfileValues(const std::vector<profile::ValueWrite>& values, LPCSTR file)
{
    return g_dryRun ? would::WriteProfile(file) : profile::WriteValuesTogether(values, file);
}

BOOL writes::Delete(LPCSTR path) { return g_dryRun ? would::Delete(path) : sys::DeleteFileA(path); }

BOOL writes::LockMadeFolder(const locks::RunLock& lock, LPCSTR directory)
{
    if (!g_dryRun || !lock.MadeDirectory()) return lock.MadeDirectory();
    BOOL made = FALSE;
    if (g_planned.HasFolder(directory)) return FALSE;
    if (g_planned.InFolder(directory))
        made = TRUE;
    else if (!would::FindOrMakeDirectory(directory, &made))
        return FALSE;
    if (made) g_planned.AddFolder(directory);
    return made;
}

writes::TargetFolder::TargetFolder(LPCSTR path)
{
    if (!g_dryRun) {
        m_held = std::make_unique<files::TargetDirectory>(path);
        m_there = m_held->IsThere();
        m_made = m_held->WasMade();
        return;
    }
    if (g_planned.HasFolder(path)) {
        m_there = TRUE;
        return;
    }
    if (g_planned.InFolder(path)) {
        m_there = m_made = TRUE;
    } else {
        m_there = would::FindOrMakeDirectory(path, &m_made);
    }
    if (m_made) g_planned.AddFolder(path);
}

writes::TargetFolder::~TargetFolder() = default;
