#include "copy_tree.h"

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "copy_ahead.h"
#include "copy_file.h"
#include "message.h"
#include "paths.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/sys.h"
#include "platform/target_directory.h"
#include "report.h"
#include "writes.h"
#include "rollback.h"

BOOL g_bAbort = FALSE;

namespace {

// Owns one enumeration of the current directory, sourceDir: the listing
// that the journal's records of the tree were made from where there is one,
// else one read now.
class Enumeration {
public:
    Enumeration(LPCSTR sourceDir, sys::FindData* entry) : m_listed(journal::ListingAhead(sourceDir))
    {
        if (m_listed)
            Next(entry);
        else
            m_handle = sys::_findfirst("*.*", entry);
    }
    ~Enumeration()
    {
        if (m_handle != -1) sys::_findclose(m_handle);
    }
    Enumeration(const Enumeration&) = delete;
    Enumeration& operator=(const Enumeration&) = delete;

    BOOL HasEntry() const { return m_listed || m_handle != -1; }
    BOOL Next(sys::FindData* entry)
    {
        if (!m_listed) return sys::_findnext(m_handle, entry) == 0;
        if (m_next == m_listed->size()) return FALSE;
        ToFindData((*m_listed)[m_next++], entry);
        return TRUE;
    }

private:
    std::shared_ptr<const SourceListing> m_listed;  // never empty
    std::size_t m_next = 0;
    std::intptr_t m_handle = -1;
};

// A path too long to use stops the update, as a failed copy does.
void StopForLongPath(LPCSTR path)
{
    ReportLongPath(path);
    g_bAbort = TRUE;
}

// Directory, one backslash and name into a buffer of kMaxPath characters;
// FALSE (the update stopped) when it would not fit.
BOOL JoinEntry(char (&path)[kMaxPath + 1], LPCSTR directory, LPCSTR name)
{
    CString joined = CString(directory) + "\\" + name;
    if (!PathFits(joined)) {
        StopForLongPath(joined);
        return FALSE;
    }
    std::memcpy(path, static_cast<LPCSTR>(joined), static_cast<size_t>(joined.GetLength()) + 1);
    return TRUE;
}

// The name a compressed file lands under, 1 as GetExpandedNameA gives it:
// from the copy made ahead, which asked already, else asked now.
INT ExpandedName(LPSTR name, const CopiedAhead* ahead, LPSTR expandedName)
{
    if (!ahead || !ahead->IsMade()) return sys::GetExpandedNameA(name, expandedName);
    if (ahead->expanded.empty()) return -1;
    std::memcpy(expandedName, ahead->expanded.c_str(), ahead->expanded.size() + 1);
    return 1;
}

// FALSE when the update must stop. The source is opened by its bare name,
// but its full path is held to the same limit as the target's.
BOOL CopyFileEntry(LPSTR name, LPCSTR sourceDir, LPCSTR targetDir, BOOL keepExisting, CopiedAhead* ahead = nullptr)
{
    char sourcePath[kMaxPath + 1];
    char targetPath[kMaxPath + 1];
    if (!JoinEntry(sourcePath, sourceDir, name) || !JoinEntry(targetPath, targetDir, name)) return FALSE;
    if (EndsWithUnderscore(name)) {
        char expandedName[kMaxPath + 1];
        if (ExpandedName(name, ahead, expandedName) == 1 && !JoinEntry(targetPath, targetDir, expandedName))
            return FALSE;
    }
    if (keepExisting && writes::Exists(targetPath)) {
        report::FileKept(targetPath);
        return TRUE;
    }
    if (CopyOneFile(name, targetPath, ahead)) return TRUE;
    g_bAbort = TRUE;
    return FALSE;
}

void CopyLevel(LPCSTR sourceDir, LPCSTR targetDir, BOOL keepExisting, CopyAheadPool& pool);

// FALSE when the update must stop. The paths' lengths are the nested
// call's to check, once it knows that the subdirectory can be entered.
BOOL CopySubdirectory(LPCSTR name, LPCSTR sourceDir, LPCSTR targetDir, BOOL keepExisting, CopyAheadPool& pool)
{
    CopyLevel(CString(sourceDir) + "\\" + name, CString(targetDir) + "\\" + name, keepExisting, pool);
    return !g_bAbort;
}

BOOL IsFileToCopy(const sys::FindData& entry)
{
    return entry.name[0] != '.' && !(entry.attrib & _A_SUBDIR) && entry.refused.empty();
}

// FALSE when the update must stop. A name the system cannot hand over as
// it is, file or directory, is a source that cannot be opened: it is never
// copied under another name.
BOOL CopyEntry(sys::FindData& entry, LPCSTR sourceDir, LPCSTR targetDir, BOOL keepExisting, CopyAheadPool& pool)
{
    if (entry.name[0] == '.') return TRUE;
    if (!entry.refused.empty()) {
        RefuseSource(entry.name, entry.refused.c_str());
        g_bAbort = TRUE;
        return FALSE;
    }
    if (entry.attrib & _A_SUBDIR) return CopySubdirectory(entry.name, sourceDir, targetDir, keepExisting, pool);
    return CopyFileEntry(entry.name, sourceDir, targetDir, keepExisting);
}

// The source directories the copy is inside, by identity: a link back to
// one of them would make a loop, and is not entered.
class PathLevel {
public:
    explicit PathLevel(LPCSTR sourceDir)
    {
        files::Identity identity;
        if (!files::GetIdentity(sourceDir, &identity)) return;
        for (const files::Identity& open : s_path)
            if (open == identity) m_loop = TRUE;
        if (m_loop) return;
        s_path.push_back(identity);
        m_pushed = TRUE;
    }
    ~PathLevel()
    {
        if (m_pushed) s_path.pop_back();
    }
    PathLevel(const PathLevel&) = delete;
    PathLevel& operator=(const PathLevel&) = delete;

    BOOL IsLoop() const { return m_loop; }

private:
    static std::vector<files::Identity> s_path;
    BOOL m_loop = FALSE;
    BOOL m_pushed = FALSE;
};

std::vector<files::Identity> PathLevel::s_path;

// FALSE when the update must stop. `entry` holds the first entry.
BOOL CopyListed(Enumeration& enumeration, sys::FindData& entry, LPCSTR sourceDir, LPCSTR targetDir,
                 BOOL keepExisting, BOOL, CopyAheadPool& pool)
{
    do {
        if (!CopyEntry(entry, sourceDir, targetDir, keepExisting, pool)) return FALSE;
    } while (enumeration.Next(&entry));
    return TRUE;
}

// The same with the next files copied ahead: entries are read up to the
// pool's window ahead of the one in hand, and never past a subdirectory.
// Not for what the helpers read (they read from this level's folder, and a
// commit confirms its source) but for what they hold: past it, this level's
// copies would stay held while the subdirectory is copied, beyond the
// descriptor budget of one window and out of reach of its own copies'
// giving way (copy_ahead.h). It costs no speed that could be measured
// against reading past it (a tree of levels with a subdirectory between
// their files, 4 cores).
BOOL CopyListedAhead(Enumeration& enumeration, sys::FindData& entry, LPCSTR sourceDir, LPCSTR targetDir,
                      BOOL keepExisting, BOOL targetDirMade, CopyAheadPool& pool)
{
    struct ReadEntry {
        sys::FindData entry;
        BOOL ahead;
    };
    DirectoryAhead ahead(pool, targetDir, keepExisting, targetDirMade);
    std::deque<ReadEntry> read;
    BOOL more = TRUE;  // entry holds one not yet read
    for (;;) {
        while (more && read.size() < pool.Window() && (read.empty() || !(read.back().entry.attrib & _A_SUBDIR))) {
            read.push_back({entry, IsFileToCopy(entry)});
            if (read.back().ahead) ahead.Add(entry.name);
            more = enumeration.Next(&entry);
        }
        if (read.empty()) return TRUE;
        ReadEntry next = read.front();
        read.pop_front();
        BOOL goOn;
        if (next.ahead) {
            CopiedAhead copy;
            ahead.Take(&copy);
            goOn = CopyFileEntry(next.entry.name, sourceDir, targetDir, keepExisting, &copy);
            ahead.Dispose(copy);
        } else {
            goOn = CopyEntry(next.entry, sourceDir, targetDir, keepExisting, pool);
        }
        if (!goOn) return FALSE;
    }
}

void CopyLevel(LPCSTR sourceDir, LPCSTR targetDir, BOOL keepExisting, CopyAheadPool& pool)
{
    PathLevel level(sourceDir);
    if (level.IsLoop()) return;
    report::SourceFolder folder(sourceDir);
    if (!sys::SetCurrentDirectoryA(sourceDir)) {
        // An absent source copies nothing; one that is there is told, and
        // one past the length limit (which Windows cannot enter) stops the
        // update as it does where it can be entered.
        std::string reason = failure::LastReason();
        if (sys::_access(sourceDir, 0) != 0) return;
        if (!PathFits(sourceDir)) {
            StopForLongPath(sourceDir);
            return;
        }
        report::Warning(CString("Could not enter source directory ") + sourceDir, reason.c_str());
        return;
    }
    // Only a tree that is there to copy has its paths checked.
    for (LPCSTR path : {sourceDir, targetDir}) {
        if (!PathFits(path)) {
            StopForLongPath(path);
            return;
        }
    }

    // Every file of the level lands in the directory held here. One behind
    // a link not to be trusted counts, as one that cannot be made, as not
    // there: this tree is left out.
    if (!journal::BeforeMakeDirectory(targetDir)) {
        g_bAbort = TRUE;
        return;
    }
    writes::TargetFolder target(targetDir);
    if (!target.IsThere()) {
        report::KeepSystemReason();
        ShowError(FormatMessageText("Could not create target directory %s.", targetDir));
        sys::SetCurrentDirectoryA("..");
        return;
    }
    if (target.WasMade()) report::DirectoryMade(targetDir);

    sys::FindData entry;
    Enumeration enumeration(sourceDir, &entry);
    // What cannot be listed is copied as an empty directory.
    if (!enumeration.HasEntry() && !failure::LastReason().empty())
        report::Warning(CString("Could not list source directory ") + sourceDir, failure::LastReason().c_str());
    if (enumeration.HasEntry()) {
        auto copyListed = pool.IsActive() ? CopyListedAhead : CopyListed;
        if (!copyListed(enumeration, entry, sourceDir, targetDir, keepExisting, target.WasMade(), pool)) return;
    }
    sys::SetCurrentDirectoryA("..");
}

}  // namespace

void CopyTree(LPCSTR sourceDir, LPCSTR targetDir, BOOL keepExisting)
{
    CopyAheadPool pool;
    journal::TreeRecords records(sourceDir, targetDir, keepExisting);
    CopyLevel(sourceDir, targetDir, keepExisting, pool);
}
