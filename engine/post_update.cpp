#include "post_update.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "copy_tree.h"
#include "in_use.h"
#include "message.h"
#include "paths.h"
#include "platform/failure.h"
#include "platform/in_use.h"
#include "platform/profile_values.h"
#include "platform/sys.h"
#include "platform/undo_files.h"
#include "report.h"
#include "rollback.h"
#include "run_locks.h"
#include "terminal_package.h"
#include "writes.h"

namespace {

const char kAbsent[] = "NONE";

BOOL RefreshStage(const TerminalPackage& package, BOOL keepSettings)
{
    return report::Stage(CString(package.packageDir) + " refresh",
                         [&] { return RefreshPackage(package, keepSettings); });
}

BOOL TreeStage(LPCSTR stage, const CString& sourceDir, LPCSTR targetDir)
{
    return report::Stage(stage, [&] {
        CopyTree(sourceDir, targetDir, FALSE);
        return !g_bAbort;
    });
}

// What a Windows directory function reports, whatever its length: a
// directory too long to use is then told as such by the tree copy.
CString ReportedDirectory(UINT (*get)(LPSTR, UINT))
{
    char buffer[kMaxPath + 1] = "";
    UINT length = get(buffer, kMaxPath);
    if (length < kMaxPath) return buffer;
    CString directory;
    get(directory.GetBuffer(static_cast<int>(length)), length + 1);
    directory.ReleaseBuffer();
    return directory;
}

// A library in use is deleted once it is free, else moved aside or
// deleted at restart. What cannot be deleted stays, and is told unless it
// was not there.
void DeleteRetiredLibrary(LPCSTR path)
{
    if (!journal::BeforeDelete(path)) return;
    if (RetryWhileInUse(path, [path] { return writes::Delete(path); })) {
        report::FileDeleted(path);
        return;
    }
    in_use::Placement placed = in_use::LastFailure() ? in_use::PlaceDeleted(path) : in_use::Placement::notPlaced;
    if (placed == in_use::Placement::movedAside) {
        report::LibraryMovedAside(path);
        return;
    }
    if (placed == in_use::Placement::atRestart) {
        report::FileDeletedAtRestart(path);
        return;
    }
    std::string reason = failure::LastReason();
    if (sys::_access(path, 0) == 0) report::Warning(CString("Could not delete ") + path, reason.c_str());
}

void DeleteRetiredLibraries(const CString& systemDir)
{
    for (LPCSTR library : {"CODE\\Velkdll.dll", "CODE\\VelkD32.dll"})
        DeleteRetiredLibrary(JoinPath(systemDir, library));
}

// TRUE when the profile file has the value's key with exactly its value: a
// default unlike the value tells a missing key from one that holds it.
BOOL HoldsValue(const profile::ValueWrite& value, LPCSTR file)
{
    LPCSTR missing = value.value == kAbsent ? "" : kAbsent;
    char held[sizeof g_szMessage] = "";
    sys::GetPrivateProfileStringA(value.section.c_str(), value.key.c_str(), missing, held, sizeof held, file);
    return value.value == held;
}

}  // namespace

void MergeTerminators(LPCSTR updateFile, LPCSTR installedFile)
{
    char keyNames[256] = "";
    sys::GetPrivateProfileStringA("Terminator1", nullptr, kAbsent, keyNames, sizeof keyNames, updateFile);
    // A nameless first key is no definition.
    if (std::strcmp(keyNames, kAbsent) == 0 || keyNames[0] == '\0') return;

    sys::GetPrivateProfileStringA("Terminator1", keyNames, kAbsent, g_szMessage, sizeof g_szMessage, installedFile);
    if (std::strcmp(g_szMessage, kAbsent) != 0) return;

    std::vector<profile::ValueWrite> definition;
    for (LPCSTR section : {"Terminator1", "Terminator2", "Terminator3"}) {
        sys::GetPrivateProfileStringA(section, keyNames, kAbsent, g_szMessage, sizeof g_szMessage, updateFile);
        definition.push_back({section, keyNames, g_szMessage});
    }
    // A file that holds the definition already is left as it is, as a
    // copied file is.
    if (std::all_of(definition.begin(), definition.end(),
                    [installedFile](const profile::ValueWrite& value) { return HoldsValue(value, installedFile); })) {
        report::FileUnchanged(installedFile);
        return;
    }
    // The definition's three values land together, so that a kill never
    // leaves the installed file with part of it.
    if (!journal::BeforeWrite(installedFile)) return;
    if (writes::WriteProfileValues(definition, installedFile)) {
        for (std::size_t i = 0; i < definition.size(); ++i) report::ValueWritten();
        report::DefinitionMerged(keyNames, installedFile);
        return;
    }
    std::string reason = failure::LastReason();
    for (const profile::ValueWrite& value : definition) {
        report::Warning(CString("Could not write ") + keyNames + " in section " + value.section.c_str() + " of " +
                            installedFile,
                        reason.c_str());
    }
}

namespace {

// The stages in their order; kUpdateCompleted or kUpdateStopped.
UINT RunStages(BOOL keep, const CString& sourceDir, const CString& systemDir)
{
    g_bAbort = FALSE;
    if (!RefreshStage(g_Kestrune, keep) || journal::MustStop()) return kUpdateStopped;
    if (!RefreshStage(g_Morivant, keep) || journal::MustStop()) return kUpdateStopped;

    report::Stage("delimiter merge", [&] {
        MergeTerminators(JoinPath(sourceDir, "SEG_TERM.INI"), JoinPath(systemDir, "SYSTEM\\SEG_TERM.INI"));
        return !journal::MustStop();
    });
    if (journal::MustStop()) return kUpdateStopped;

    CString windowsTree = JoinPath(sourceDir, "Win");
    if (!TreeStage("Windows tree", windowsTree, ReportedDirectory(sys::GetWindowsDirectoryA))) return kUpdateStopped;
    if (!TreeStage("Windows system tree", windowsTree + "\\system", ReportedDirectory(sys::GetSystemDirectoryA)))
        return kUpdateStopped;
    if (journal::MustStop()) return kUpdateStopped;

    report::Stage("retired libraries", [&] {
        DeleteRetiredLibraries(systemDir);
        return !journal::MustStop();
    });
    return journal::MustStop() ? kUpdateStopped : kUpdateCompleted;
}

}  // namespace

UINT RunPostUpdate(LPVOID keepSettings)
{
    BOOL keep = reinterpret_cast<std::intptr_t>(keepSettings) != 0;
    CString sourceDir = SourceDirectory();
    CString systemDir = SystemDirectory();
    CString windowsDir = ReportedDirectory(sys::GetWindowsDirectoryA);
    CString windowsSystemDir = ReportedDirectory(sys::GetSystemDirectoryA);
    CRunLocks oneRunAtATime;
    switch (oneRunAtATime.Take({systemDir, windowsDir, windowsSystemDir})) {
    case LockResult::Taken:
        break;
    case LockResult::TimedOut:
        return kUpdateLockTimedOut;
    case LockResult::Closed:
        return kUpdateClosedWhileWaiting;
    case LockResult::Unavailable:
        return kUpdateStopped;
    }
    report::BeginRun();
    // What a run killed midway left is undone before anything else; a dry
    // run writes nothing, so it neither undoes nor keeps a journal.
    BOOL journalled = RollbackAsked() && !IsDryRun();
    std::vector<CString> written = PackageTreeDirectories();
    written.insert(written.end(), {systemDir, windowsDir, windowsSystemDir});
    if (!IsDryRun() && !FinishLeftRuns(systemDir, written)) return kUpdateStopped;

    CRunJournal journal;
    if (journalled && !journal.Open(systemDir)) return kUpdateStopped;
    // A change left for the restart would come back after an undo.
    undo::AllowChangesAtRestart(!RollbackAsked());
    UINT result = RunStages(keep, sourceDir, systemDir);
    if (result == kUpdateCompleted) {
        journal.Commit();
        return result;
    }
    if (!journalled) return result;
    return journal.Undo() == UndoResult::complete ? kUpdateRolledBack : kUpdateRollbackIncomplete;
}
