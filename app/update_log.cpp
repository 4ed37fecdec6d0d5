/*
 * Turns the events of a run into lines of text and appends them to the log file. The listener
 * methods build their text and pass it to Write, which formats the whole line and appends it under
 * the lock that Open and Close also take. With no file open, Write drops the event.
 */
#include "update_log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

#include "platform/append_file.h"
#include "platform/printable.h"
#include "platform/sys.h"

namespace {

void AddCount(CString& text, unsigned long long count, LPCSTR one, LPCSTR many)
{
    // Zero counts return before the separator is added, so text never starts with a comma or holds
    // an empty item.
    if (count == 0) return;
    if (!text.IsEmpty()) text += ", ";
    text += (std::to_string(count) + ' ' + (count == 1 ? one : many)).c_str();
}

}  // namespace

CString TallyText(const StageTally& tally)
{
    CString text;
    AddCount(text, tally.filesCopied, "file copied", "files copied");
    AddCount(text, tally.filesExpanded, "expanded", "expanded");
    AddCount(text, tally.filesKept, "kept", "kept");
    AddCount(text, tally.directoriesMade, "directory made", "directories made");
    AddCount(text, tally.bytesWritten, "byte written", "bytes written");
    AddCount(text, tally.valuesWritten, "profile value written", "profile values written");
    AddCount(text, tally.filesDeleted, "file deleted", "files deleted");
    AddCount(text, tally.filesMovedAside, "moved aside", "moved aside");
    AddCount(text, tally.filesReplacedAtRestart, "replaced at restart", "replaced at restart");
    AddCount(text, tally.filesDeletedAtRestart, "deleted at restart", "deleted at restart");
    return text.IsEmpty() ? CString("nothing done") : text;
}

BOOL CUpdateLog::Open(LPCSTR path)
{
    // Close takes m_lock itself and the mutex is not recursive, so it must run before the lock is
    // taken here.
    Close();
    std::lock_guard<std::mutex> hold(m_lock);
    m_file = appendfile::Open(path);
    return m_file != -1;
}

void CUpdateLog::Close()
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_file != -1) appendfile::Close(m_file);
    m_file = -1;
}

void CUpdateLog::Write(LPCSTR event, LPCSTR text, LPCSTR reason, LPCSTR path)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // Tested under the lock, so Close cannot release the descriptor between this test and the
    // append.
    if (m_file == -1) return;
    std::string line = report::LocalTime() + " [" + std::to_string(sys::GetCurrentProcessId()) + "] " + event + ": " +
                       PrintableText(text);
    if (path && *path) line += " (file: " + PrintableText(path) + ')';
    if (reason && *reason) line += " (reason: " + PrintableText(reason) + ')';
    line += '\n';
    // A line that cannot be written is lost; the update goes on.
    appendfile::Write(m_file, line.data(), line.size());
}

void CUpdateLog::OnStageBegin(LPCSTR stage) { Write("begin", stage); }

void CUpdateLog::OnStageEnd(LPCSTR stage, const StageTally& tally, BOOL completed)
{
    CString text;
    // Format takes variable arguments, hence the cast to a plain string pointer; a stage "copy"
    // that stopped with all counts 0 gives "copy, stopped: nothing done".
    text.Format("%s, %s: %s", stage, completed ? "completed" : "stopped", static_cast<LPCSTR>(TallyText(tally)));
    Write("end", text);
}

void CUpdateLog::OnInUse(LPCSTR path, LPCSTR what, LPCSTR reason)
{
    CString text(path);
    // what must not be null, since it is dereferenced here; reason may be, as Write tests it.
    if (*what) text += CString(", ") + what;
    Write("in use", text, reason);
}
