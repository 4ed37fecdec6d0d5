/*
 * Turns what the update does into counts and listener calls. An event takes g_lock, adjusts the
 * current stage's tally where it has a counter, then calls the listeners in list order with the
 * lock still held, so a listener must not call back into a function that takes it. BeginStage
 * resets the tally and EndStage hands it out, while the restart flag outlives stages until
 * BeginRun. Failure reasons, failure paths and the source folder are kept per thread, outside the
 * lock.
 */
#include "report.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <utility>

#include "platform/cstring.h"
#include "platform/failure.h"
#include "platform/sys.h"
#include "platform/thread_text.h"

namespace {

std::mutex g_lock;
std::vector<CUpdateListener*> g_listeners;
CString g_stage;
StageTally g_tally;
// Atomic because BeginRun and RestartPending touch it without g_lock.
std::atomic<bool> g_restartPending{false};
thread_local ThreadText<kReasonTextSize> t_failureReason;
thread_local ThreadText<kPathTextSize> t_failurePath;
thread_local ThreadText<kPathTextSize> t_sourceFolder;

// Returns a pointer into path itself: the whole of it without a separator, the empty string when
// it ends in one.
LPCSTR LastComponent(LPCSTR path)
{
    LPCSTR name = path;
    for (LPCSTR p = path; *p; ++p)
        if (*p == '\\' || *p == '/') name = p + 1;
    return name;
}

BOOL SameNameIgnoringCase(LPCSTR first, LPCSTR second)
{
    // Folds only ASCII A to Z, so the result does not depend on the locale; other bytes must match
    // exactly.
    auto fold = [](char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + ('a' - 'A')) : ch; };
    for (; *first && fold(*first) == fold(*second); ++first, ++second) {
    }
    // Equal here only when both strings ended together: a mismatch that stopped the loop also
    // differs unfolded.
    return *first == *second;
}

// Takes g_lock itself, so it must not be called with the lock held.
void Count(unsigned long long StageTally::*field)
{
    std::lock_guard<std::mutex> hold(g_lock);
    ++(g_tally.*field);
}

// Minutes east of UTC, from the two broken-down forms of one instant.
long OffsetMinutes(const std::tm& local, const std::tm& utc)
{
    int days = local.tm_yday - utc.tm_yday;
    // Across New Year the day numbers are useless (0 against 364), so the year decides. Local
    // 00:30 on 1 January against 23:30 UTC gives days = 1 and (24 + 0 - 23) * 60 + 0 = 60.
    if (local.tm_year != utc.tm_year) days = local.tm_year > utc.tm_year ? 1 : -1;
    return (days * 24L + local.tm_hour - utc.tm_hour) * 60 + local.tm_min - utc.tm_min;
}

// The backends' warnings are the run's.
const bool g_backendWarningsTold = (failure::SetWarningHandler(report::Warning), true);

}  // namespace

std::string report::LocalTime()
{
    auto now = std::chrono::system_clock::now();
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    long millis = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm local{};
    std::tm utc{};
    sys::localtime_s(&local, &seconds);
    sys::gmtime_s(&utc, &seconds);
    long offset = OffsetMinutes(local, utc);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    char stamp[64];
    // The sign is printed apart and the parts come from the magnitude, since division and
    // remainder would both be negative: -210 prints as -03:30. A clock before the epoch would give
    // negative milliseconds, shown as 000.
    std::snprintf(stamp, sizeof stamp, "%s.%03ld%c%02ld:%02ld", date, millis < 0 ? 0 : millis, offset < 0 ? '-' : '+',
                  (offset < 0 ? -offset : offset) / 60, (offset < 0 ? -offset : offset) % 60);
    return stamp;
}

// The pointers are not owned here: a listener must live until another list replaces this one.
void report::SetListeners(std::vector<CUpdateListener*> listeners)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_listeners = std::move(listeners);
}

void report::BeginRun() { g_restartPending = false; }

void report::BeginStage(LPCSTR stage)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_stage = stage;
    // Counts are per stage; whatever was counted between the last EndStage and here is dropped.
    g_tally = StageTally();
    for (CUpdateListener* listener : g_listeners) listener->OnStageBegin(stage);
}

void report::EndStage(BOOL completed)
{
    std::lock_guard<std::mutex> hold(g_lock);
    for (CUpdateListener* listener : g_listeners) listener->OnStageEnd(g_stage, g_tally, completed);
}

// Nothing is counted yet, so the tally passed does not include this file.
void report::FileBegins(LPCSTR target)
{
    std::lock_guard<std::mutex> hold(g_lock);
    for (CUpdateListener* listener : g_listeners) listener->OnFileBegin(g_stage, target, g_tally);
}

namespace {

// The caller holds g_lock, as for TellChange and CountWritten below.
void TellInUse(LPCSTR path, LPCSTR what, LPCSTR reason)
{
    for (CUpdateListener* listener : g_listeners) listener->OnInUse(path, what, reason);
}

void TellChange(Change change, LPCSTR path, LPCSTR detail)
{
    for (CUpdateListener* listener : g_listeners) listener->OnChange(change, path, detail);
}

// SETUP.TX_ to setup.txt is an expansion; A.DLL to a.dll in another folder is not.
BOOL IsExpansion(LPCSTR source, LPCSTR target)
{
    return !SameNameIgnoringCase(LastComponent(source), LastComponent(target));
}

// A bare name joined to the folder the tree copy reads; else as given.
std::string FullSourcePath(LPCSTR source)
{
    // A colon also rules out a bare name, so c:a.txt is left as given.
    BOOL bare = std::strpbrk(source, "\\/:") == nullptr;
    return bare && !t_sourceFolder.Empty() ? std::string(t_sourceFolder.Text()) + "\\" + source : std::string(source);
}

// The change of a copy that landed: under an expanded name, else over an
// entry that was there or as a new one.
void TellLanded(LPCSTR source, LPCSTR target, BOOL replaced)
{
    // Expansion wins over replaced: an expanded file that took an entry's place is told only as
    // expanded.
    if (IsExpansion(source, target))
        TellChange(Change::expanded, target, FullSourcePath(source).c_str());
    else
        TellChange(replaced ? Change::replaced : Change::created, target, "");
}

void CountWritten(LPCSTR source, LPCSTR target, LONG bytes)
{
    ++g_tally.filesCopied;
    if (IsExpansion(source, target)) ++g_tally.filesExpanded;
    // A negative count converted to unsigned would add a huge number.
    if (bytes > 0) g_tally.bytesWritten += static_cast<unsigned long long>(bytes);
}

}  // namespace

void report::FileWritten(LPCSTR source, LPCSTR target, LONG bytes, BOOL replaced)
{
    std::lock_guard<std::mutex> hold(g_lock);
    CountWritten(source, target, bytes);
    TellLanded(source, target, replaced);
}

void report::FileUnchanged(LPCSTR target)
{
    std::lock_guard<std::mutex> hold(g_lock);
    ++g_tally.filesUnchanged;
    TellChange(Change::unchanged, target, "");
}

void report::FileKept(LPCSTR target)
{
    std::lock_guard<std::mutex> hold(g_lock);
    ++g_tally.filesKept;
    TellChange(Change::kept, target, "");
}

void report::DirectoryMade(LPCSTR directory)
{
    std::lock_guard<std::mutex> hold(g_lock);
    ++g_tally.directoriesMade;
    TellChange(Change::madeDirectory, directory, "");
}

// No counter moves here; the values are counted by ValueWritten.
void report::DefinitionMerged(LPCSTR key, LPCSTR file)
{
    std::lock_guard<std::mutex> hold(g_lock);
    TellChange(Change::merged, file, key);
}

void report::FileDeleted(LPCSTR path)
{
    std::lock_guard<std::mutex> hold(g_lock);
    ++g_tally.filesDeleted;
    TellChange(Change::deleted, path, "");
}

void report::InUse(LPCSTR path, LPCSTR what, LPCSTR reason)
{
    std::lock_guard<std::mutex> hold(g_lock);
    TellInUse(path, what, reason);
}

void report::FileMovedAside(LPCSTR source, LPCSTR target, LONG bytes)
{
    std::lock_guard<std::mutex> hold(g_lock);
    CountWritten(source, target, bytes);
    ++g_tally.filesMovedAside;
    TellInUse(target, "moved aside", "");
    TellLanded(source, target, TRUE);
}

// Told as a deletion but counted only as moved aside, not in filesDeleted.
void report::LibraryMovedAside(LPCSTR path)
{
    std::lock_guard<std::mutex> hold(g_lock);
    ++g_tally.filesMovedAside;
    TellInUse(path, "moved aside", "");
    TellChange(Change::deleted, path, "");
}

// Avoids CountWritten so that filesCopied and filesExpanded stay as they are, yet the bytes count
// and the change is told like a landed copy's.
void report::FileReplacedAtRestart(LPCSTR source, LPCSTR target, LONG bytes)
{
    std::lock_guard<std::mutex> hold(g_lock);
    ++g_tally.filesReplacedAtRestart;
    if (bytes > 0) g_tally.bytesWritten += static_cast<unsigned long long>(bytes);
    g_restartPending = true;
    TellInUse(target, "replaced at restart", "");
    TellLanded(source, target, TRUE);
}

void report::FileDeletedAtRestart(LPCSTR path)
{
    std::lock_guard<std::mutex> hold(g_lock);
    ++g_tally.filesDeletedAtRestart;
    g_restartPending = true;
    TellInUse(path, "deleted at restart", "");
    TellChange(Change::deleted, path, "");
}

// Takes no lock, so a listener may ask during its own call.
BOOL report::RestartPending() { return g_restartPending; }

void report::Note(LPCSTR event, LPCSTR text)
{
    std::lock_guard<std::mutex> hold(g_lock);
    for (CUpdateListener* listener : g_listeners) listener->OnNote(event, text);
}

LPCSTR ChangeWord(Change change)
{
    switch (change) {
    case Change::created:
        return "new";
    case Change::replaced:
        return "replaced";
    case Change::expanded:
        return "expanded";
    case Change::kept:
        return "kept";
    case Change::unchanged:
        return "unchanged";
    case Change::madeDirectory:
        return "mkdir";
    case Change::merged:
        return "merged";
    case Change::deleted:
        return "deleted";
    case Change::restored:
        return "restored";
    case Change::removed:
        return "removed";
    }
    // Reached only by a value outside the enumeration.
    return "changed";
}

std::string ChangeText(Change change, LPCSTR path, LPCSTR detail)
{
    std::string text = ChangeWord(change);
    text += ' ';
    // Without a detail, an expansion or merge falls back to the plain word and path.
    if (change == Change::expanded && *detail) return text + detail + " -> " + path;
    if (change == Change::merged && *detail) return text + detail + " into " + path;
    return text + path;
}

void report::Changed(Change change, LPCSTR path, LPCSTR detail)
{
    std::lock_guard<std::mutex> hold(g_lock);
    // Listeners and ChangeText read detail as a string, so null becomes empty.
    TellChange(change, path, detail ? detail : "");
}

void report::Warning(LPCSTR text, LPCSTR reason)
{
    std::lock_guard<std::mutex> hold(g_lock);
    for (CUpdateListener* listener : g_listeners) listener->OnWarning(text, reason);
}

void report::ValueWritten() { Count(&StageTally::valuesWritten); }

// The outer folder is saved before the new one is set; the destructor puts it back, so objects
// must end in reverse order on the thread that made them.
report::SourceFolder::SourceFolder(LPCSTR folder) : m_outer(t_sourceFolder.Text()) { t_sourceFolder.Set(folder); }

report::SourceFolder::~SourceFolder() { t_sourceFolder.Set(m_outer.c_str()); }

void report::SetFailurePath(LPCSTR source)
{
    std::string full = FullSourcePath(source);
    // Compares contents: unless a folder was joined on, the empty text also wipes a path left by
    // an earlier failure.
    t_failurePath.Set(full != source ? full.c_str() : "");
}

std::string report::TakeFailurePath() { return t_failurePath.Take(); }

void report::SetFailureReason(LPCSTR reason) { t_failureReason.Set(reason); }

// Call it straight after the failure, before another system call can change the last reason.
void report::KeepSystemReason() { SetFailureReason(failure::LastReason().c_str()); }

std::string report::TakeFailureReason() { return t_failureReason.Take(); }
