// What one run did, gathered as it happens: every stage with its tally,
// every change of a file or folder, every message and warning. The closing
// summary line, the exit status and the report (/REPORT) are made from it.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "engine/report.h"

class CRunRecord : public CUpdateListener {
public:
    struct StageRecord {
        std::string name;
        StageTally tally;
        bool completed = false;
    };
    struct FileRecord {
        Change change;
        std::string path;
        std::string detail;
    };
    struct MessageRecord {
        std::string text;
        std::string reason;
        std::string file;  // the full path of a source the text names by its bare name
    };
    struct WarningRecord {
        std::string text;
        std::string reason;
    };
    struct InUseRecord {
        std::string path;
        std::string what;
        std::string reason;
    };
    // The files of the run by what became of them (its changes), and the
    // bytes its stages wrote.
    struct Totals {
        unsigned long long created = 0;
        unsigned long long replaced = 0;
        unsigned long long expanded = 0;
        unsigned long long unchanged = 0;
        unsigned long long kept = 0;
        unsigned long long deleted = 0;
        unsigned long long bytes = 0;
    };

    // A run begins now: nothing of an earlier one is kept.
    void Begin();
    // The local time the run began (report::LocalTime) and its seconds since.
    std::string StartTime() const;
    double ElapsedSeconds() const;

    // Whether each change's record is kept, for the report (/REPORT); the
    // totals are counted either way. Kept until told otherwise.
    void KeepFileRecords(bool keep);

    // A message box's text as the log has it, with its reason and file.
    void AddMessage(LPCSTR text, LPCSTR reason, LPCSTR file);

    void OnStageBegin(LPCSTR stage) override;
    void OnStageEnd(LPCSTR stage, const StageTally& tally, BOOL completed) override;
    void OnFileBegin(LPCSTR, LPCSTR, const StageTally&) override {}
    void OnWarning(LPCSTR text, LPCSTR reason) override;
    void OnInUse(LPCSTR path, LPCSTR what, LPCSTR reason) override;
    void OnChange(Change change, LPCSTR path, LPCSTR detail) override;

    // TRUE once a stage has changed the installation: a file copied, a
    // directory made, a profile value written, a file deleted, moved aside
    // or left to be replaced or deleted at restart.
    bool ChangedAnything() const;
    // TRUE when a message was shown or a warning logged.
    bool HadFailures() const;
    Totals GetTotals() const;

    // Copies, for the report once the worker has ended.
    std::vector<StageRecord> Stages() const;
    std::vector<FileRecord> Files() const;
    std::vector<MessageRecord> Messages() const;
    std::vector<WarningRecord> Warnings() const;
    std::vector<InUseRecord> InUse() const;

private:
    mutable std::mutex m_lock;
    std::chrono::steady_clock::time_point m_started = std::chrono::steady_clock::now();
    std::string m_startTime;
    std::vector<StageRecord> m_stages;
    std::vector<FileRecord> m_files;
    std::vector<MessageRecord> m_messages;
    std::vector<WarningRecord> m_warnings;
    std::vector<InUseRecord> m_inUse;
    Totals m_totals;
    bool m_keepFiles = true;
};

// The closing line of the log: "3 new, 1 replaced, 2 expanded, 0 unchanged,
// 1 kept, 2 deleted, 1546 bytes, elapsed 0.012 s, exit status 0".
std::string SummaryText(const CRunRecord::Totals& totals, double seconds, int status);
