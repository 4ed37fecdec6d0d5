#include "update_log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

#include "platform/printable.h"
#include "platform/sys.h"

namespace {

// Minutes east of UTC, from the two broken-down forms of one instant.
long OffsetMinutes(const std::tm& local, const std::tm& utc)
{
    int days = local.tm_yday - utc.tm_yday;
    if (local.tm_year != utc.tm_year) days = local.tm_year > utc.tm_year ? 1 : -1;
    return (days * 24L + local.tm_hour - utc.tm_hour) * 60 + local.tm_min - utc.tm_min;
}

// 2026-12-24T01:02:03.456+01:00
std::string TimeStamp()
{
    auto now = std::chrono::system_clock::now();
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    long millis = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm local = *std::localtime(&seconds);
    std::tm utc = *std::gmtime(&seconds);
    long offset = OffsetMinutes(local, utc);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%s.%03ld%c%02ld:%02ld", date, millis < 0 ? 0 : millis, offset < 0 ? '-' : '+',
                  (offset < 0 ? -offset : offset) / 60, (offset < 0 ? -offset : offset) % 60);
    return stamp;
}

void AddCount(CString& text, unsigned long long count, LPCSTR one, LPCSTR many)
{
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
    Close();
    std::lock_guard<std::mutex> hold(m_lock);
    m_file = sys::OpenAppendFile(path);
    return m_file != -1;
}

void CUpdateLog::Close()
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_file != -1) sys::CloseAppendFile(m_file);
    m_file = -1;
}

void CUpdateLog::Write(LPCSTR event, LPCSTR text, LPCSTR reason)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_file == -1) return;
    std::string line = TimeStamp() + ' ' + event + ": " + PrintableText(text);
    if (reason && *reason) line += " (reason: " + PrintableText(reason) + ')';
    line += '\n';
    // A line that cannot be written is lost; the update goes on.
    sys::AppendToFile(m_file, line.data(), line.size());
}

void CUpdateLog::OnStageBegin(LPCSTR stage) { Write("begin", stage); }

void CUpdateLog::OnStageEnd(LPCSTR stage, const StageTally& tally, BOOL completed)
{
    CString text;
    text.Format("%s, %s: %s", stage, completed ? "completed" : "stopped", static_cast<LPCSTR>(TallyText(tally)));
    Write("end", text);
}

void CUpdateLog::OnInUse(LPCSTR path, LPCSTR what, LPCSTR reason)
{
    CString text(path);
    if (*what) text += CString(", ") + what;
    Write("in use", text, reason);
}
