// The log of one run (/LOG): one line per event, appended to the file as
// it happens, each beginning with the local time in ISO 8601 form and the
// process id in brackets, so that the lines of runs sharing a log are told
// apart.
#pragma once

#include <cstdint>
#include <mutex>

#include "engine/report.h"
#include "platform/cstring.h"

class CUpdateLog : public CUpdateListener {
public:
    CUpdateLog() = default;
    ~CUpdateLog() override { Close(); }
    CUpdateLog(const CUpdateLog&) = delete;
    CUpdateLog& operator=(const CUpdateLog&) = delete;

    // FALSE when the file cannot be opened for appending.
    BOOL Open(LPCSTR path);
    void Close();
    BOOL IsOpen() const { return m_file != -1; }

    // "<time> [<pid>] <event>: <text>", then " (file: <path>)" and
    // " (reason: <reason>)" unless empty; all shown by PrintableText.
    // Nothing when closed.
    void Write(LPCSTR event, LPCSTR text, LPCSTR reason = "", LPCSTR path = "");

    void OnStageBegin(LPCSTR stage) override;
    void OnStageEnd(LPCSTR stage, const StageTally& tally, BOOL completed) override;
    void OnFileBegin(LPCSTR, LPCSTR, const StageTally&) override {}
    void OnWarning(LPCSTR text, LPCSTR reason) override { Write("warning", text, reason); }
    // "in use: <path>, <what>", or without what "in use: <path>".
    void OnInUse(LPCSTR path, LPCSTR what, LPCSTR reason) override;
    void OnNote(LPCSTR event, LPCSTR text) override { Write(event, text); }
    // "change: <ChangeText>".
    void OnChange(Change change, LPCSTR path, LPCSTR detail) override
    {
        Write("change", ChangeText(change, path, detail).c_str());
    }

private:
    std::mutex m_lock;
    std::intptr_t m_file = -1;
};

// What a stage did, as the log shows it: "3 files copied, 1 expanded, ...",
// the counts that are not 0, or "nothing done".
CString TallyText(const StageTally& tally);
