/*
 * Gathers the events of a run under one mutex, since the worker reports them while the main thread
 * may read. Begin empties the record, the listener calls append to the lists and add to the
 * totals, and the readers return copies. File counts come from OnChange and bytes from OnStageEnd,
 * so the totals hold even when the file list is not kept. ChangedAnything and HadFailures boil the
 * record down to what decides the outcome.
 */
#include "run_record.h"

#include <cstdio>

namespace {

// The copy is complete before the lock is released, because the return value is built before hold
// is destroyed. The caller can then walk it while events still arrive.
template <typename Record>
std::vector<Record> Copy(std::mutex& lock, const std::vector<Record>& records)
{
    std::lock_guard<std::mutex> hold(lock);
    return records;
}

// A std::string must not be built from a null pointer, so null is kept as an empty text.
std::string Text(LPCSTR text) { return text ? text : ""; }

}  // namespace

// Must come before the first message of the run, which it would otherwise wipe. The choice made by
// KeepFileRecords stays as it was.
void CRunRecord::Begin()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_started = std::chrono::steady_clock::now();
    m_startTime = report::LocalTime();
    m_stages.clear();
    m_files.clear();
    m_messages.clear();
    m_warnings.clear();
    m_inUse.clear();
    m_totals = Totals();
}

std::string CRunRecord::StartTime() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_startTime;
}

// Measured on the steady clock, so setting the system time during a run does not distort it.
double CRunRecord::ElapsedSeconds() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count();
}

void CRunRecord::AddMessage(LPCSTR text, LPCSTR reason, LPCSTR file)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_messages.push_back({Text(text), Text(reason), Text(file)});
}

void CRunRecord::OnStageBegin(LPCSTR stage)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_stages.push_back({Text(stage), StageTally(), false});
}

void CRunRecord::OnStageEnd(LPCSTR stage, const StageTally& tally, BOOL completed)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // An end that does not match the last stage begun gets a record of its own, so its tally
    // cannot overwrite that of another stage.
    if (m_stages.empty() || m_stages.back().name != Text(stage)) m_stages.push_back({Text(stage), {}, false});
    m_stages.back().tally = tally;
    m_stages.back().completed = completed != FALSE;
    m_totals.bytes += tally.bytesWritten;
}

void CRunRecord::OnWarning(LPCSTR text, LPCSTR reason)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_warnings.push_back({Text(text), Text(reason)});
}

void CRunRecord::OnInUse(LPCSTR path, LPCSTR what, LPCSTR reason)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_inUse.push_back({Text(path), Text(what), Text(reason)});
}

void CRunRecord::KeepFileRecords(bool keep)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_keepFiles = keep;
}

void CRunRecord::OnChange(Change change, LPCSTR path, LPCSTR detail)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // Only the list depends on m_keepFiles; the counting below goes on without it.
    if (m_keepFiles) m_files.push_back({change, Text(path), Text(detail)});
    switch (change) {
    case Change::created:
        ++m_totals.created;
        break;
    case Change::replaced:
        ++m_totals.replaced;
        break;
    case Change::expanded:
        ++m_totals.expanded;
        break;
    case Change::unchanged:
        ++m_totals.unchanged;
        break;
    case Change::kept:
        ++m_totals.kept;
        break;
    case Change::deleted:
        ++m_totals.deleted;
        break;
    // These four have no total of their own; they appear only in the list of files.
    case Change::madeDirectory:
    case Change::merged:
    case Change::restored:
    case Change::removed:
        break;
    }
}

// Looks at the tallies, which stay zero until OnStageEnd delivers them, and not at the list of
// files, which may be switched off. Files merely kept do not count as a change.
bool CRunRecord::ChangedAnything() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    for (const StageRecord& stage : m_stages) {
        const StageTally& t = stage.tally;
        if (t.filesCopied || t.directoriesMade || t.valuesWritten || t.filesDeleted || t.filesMovedAside ||
            t.filesReplacedAtRestart || t.filesDeletedAtRestart)
            return true;
    }
    return false;
}

bool CRunRecord::HadFailures() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return !m_messages.empty() || !m_warnings.empty();
}

CRunRecord::Totals CRunRecord::GetTotals() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_totals;
}

// Each call locks for itself, so two lists fetched while the worker runs may show different
// moments.
std::vector<CRunRecord::StageRecord> CRunRecord::Stages() const { return Copy(m_lock, m_stages); }
std::vector<CRunRecord::FileRecord> CRunRecord::Files() const { return Copy(m_lock, m_files); }
std::vector<CRunRecord::MessageRecord> CRunRecord::Messages() const { return Copy(m_lock, m_messages); }
std::vector<CRunRecord::WarningRecord> CRunRecord::Warnings() const { return Copy(m_lock, m_warnings); }
std::vector<CRunRecord::InUseRecord> CRunRecord::InUse() const { return Copy(m_lock, m_inUse); }

std::string SummaryText(const CRunRecord::Totals& totals, double seconds, int status)
{
    char elapsed[32];
    // A negative time is shown as 0.000; 0.0123 seconds become "0.012".
    std::snprintf(elapsed, sizeof elapsed, "%.3f", seconds < 0 ? 0.0 : seconds);
    return std::to_string(totals.created) + " new, " + std::to_string(totals.replaced) + " replaced, " +
           std::to_string(totals.expanded) + " expanded, " + std::to_string(totals.unchanged) + " unchanged, " +
           std::to_string(totals.kept) + " kept, " + std::to_string(totals.deleted) + " deleted, " +
           std::to_string(totals.bytes) + " bytes, elapsed " + elapsed + " s, exit status " + std::to_string(status);
}
