// The application object: reads the command line into the two directories
// and creates the main window; keeps the log and tells the outcome.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <memory>
#include <mutex>

#include "engine/in_use.h"
#include "platform/afx.h"
#include "plan_lines.h"
#include "progress_line.h"
#include "run_record.h"
#include "update_log.h"

class CMainFrame;

class CUpdateApp : public CWinApp {
public:
    // How a run ended; under /QUIET the exit status. The numbers are an
    // interface: callers act on them.
    enum class Outcome {
        Completed = 0,
        Stopped = 1,  // on a failure, with changes left in place
        Refused = 2,
        DirectoryMissing = 3,       // not given, or not a directory that can be used
        CompletedWithWarnings = 4,  // a message shown while the update went on, or a warning logged
        StoppedUnchanged = 5,       // stopped with nothing changed, or every change undone
        UndoIncomplete = 6,         // stopped, and undoing its changes left something
        LockTimedOut = 7,           // another run held a lock past /WAIT
    };
    // Under /QUIET, a run that completed (with or without warnings) with a
    // file to be replaced at restart, as installers tell "restart required".
    static constexpr int kRestartPendingStatus = 3010;
    // What a run whose worker returned workerResult (RunPostUpdate's, -1
    // for a worker that never ran) comes to, before Settled.
    static Outcome WorkerOutcome(int workerResult);
    // The outcome as the run's record tells it: a stop before anything was
    // changed is StoppedUnchanged, a completion past failures (a message
    // shown, a warning logged) CompletedWithWarnings.
    static Outcome Settled(Outcome outcome, BOOL changedAnything, BOOL wentPastFailures);

    // One option of the command line: its name (letter case ignored),
    // another spelling, the name of its value (none for a flag), what it
    // does, and where it goes.
    struct Option {
        LPCSTR name;
        LPCSTR alias;
        LPCSTR value;
        LPCSTR help;
        enum Kind {
            SourceDir,
            SystemDir,
            Ignored,
            LogFile,
            ReportFile,
            Quiet,
            DryRun,
            Wait,
            Retry,
            Rollback,
            Version,
            Usage,
        } kind;
    };
    static const Option* Options(std::size_t* count);
    // The usage: every option, the environment variables the backend reads
    // and the exit statuses; for a console (columns, 79 wide) or for a box.
    static std::string UsageText(BOOL forBox);

    CUpdateApp();

    BOOL InitInstance() override;
    // Logs the outcome, writes the report and logs the summary; the exit
    // status (0 without /QUIET).
    int ExitInstance() override;
    // Logs the text, then shows the box; under /QUIET no box.
    int DoMessageBox(LPCSTR text, UINT type, UINT helpContext) override;

    const CString& GetSystemDir() const { return m_strSystemDir; }
    const CString& GetSourceDir() const { return m_strSourceDir; }

    // TRUE when the working string begins with the option's name (letter
    // case ignored); the name and the blanks after it are then removed.
    BOOL MatchOption(CString& text, LPCSTR option);
    // Moves one token (up to a space, or text between double quotes) from
    // the front of the working string into value.
    BOOL TakeToken(CString& text, CString& value);
    // Reads every option of the line; FALSE, after its message box, for a
    // line with text that is no option (no box when /? asks for the usage).
    // /QUIET, /LOG and /? count wherever they stand, also after that text.
    BOOL ReadCommandLine(LPCSTR commandLine);
    // Makes the frame the main window, shown minimised with its first poll
    // posted. A frame that cannot be loaded is deleted, once, and FALSE
    // returned.
    BOOL StartMainFrame(CMainFrame* frame);

    // Opens the log that /LOG names, unless open, and begins it with what
    // the run starts from; a log that cannot be opened is told in a box.
    void OpenLog();

    // The worker procedure: RunPostUpdate, its result kept for the outcome.
    static UINT RunWorker(LPVOID keepSettings);
    // The main window's tick while the worker runs: the progress line, if
    // any, drawn again with the bytes of the file at hand.
    static void RefreshProgress();

    CString m_strSystemDir;
    CString m_strSourceDir;
    CString m_strLogFile;
    CString m_strReportFile;  // /REPORT
    BOOL m_bQuiet = FALSE;
    BOOL m_bDryRun = FALSE;    // /DRYRUN: the update planned, nothing written
    BOOL m_bRollback = FALSE;  // /ROLLBACK: every change undone when the update stops
    BOOL m_bUsage = FALSE;    // /?: the usage is shown and nothing else done
    BOOL m_bVersion = FALSE;  // /VERSION: likewise the version
    DWORD m_dwWaitSeconds = 600;
    unsigned m_nRetrySeconds = kDefaultRetrySeconds;  // /RETRY
    CUpdateLog m_log;
    CRunRecord m_record;
    // On a terminal, unless /QUIET: the status line during the copy.
    std::unique_ptr<CProgressLine> m_pProgress;
    // In a dry run where the platform shows its lines: the plan.
    CPlanLines m_planLines;

private:
    // One option and its value from the front of text; FALSE, text left
    // alone, when text begins with none. The directories go to scratch
    // unless takeDirectories.
    BOOL TakeOption(CString& text, BOOL takeDirectories);
    BOOL Stop(Outcome outcome, LPCSTR reason);
    // FALSE, after its message box, when /SOURCE or /SYSTEM names no
    // directory that can be used; role is "source" or "system".
    BOOL CheckDirectory(LPCSTR role, const CString& directory);
    // FALSE, after its box, for a dry run whose plan has nowhere to go.
    BOOL CheckDryRun();
    // A /WAIT value: decimal seconds up to what a 32-bit count of
    // milliseconds holds.
    static BOOL ReadSeconds(const CString& value, DWORD* seconds);
    // The four directories of the run, as the log and the report name them.
    struct RunDirectories {
        std::string source;
        std::string system;
        std::string windows;
        std::string windowsSystem;
    };
    RunDirectories CurrentDirectories() const;
    void WriteLogStart();
    // The outcome Settled by the record.
    void SettleOutcome();
    // The outcome's status, as under /QUIET.
    int OutcomeStatus() const;
    // The report /REPORT names, written whole; one that cannot be written is
    // a warning, which makes a completed run one with warnings.
    void WriteReport();
    // The log and the progress line, where they are in use, hear the engine.
    void StartListening();

    CString m_strCommandLine;
    BOOL m_bStarted = FALSE;
    Outcome m_outcome = Outcome::Stopped;
    CString m_strOutcomeReason;
    std::atomic<int> m_nWorkerResult{-1};
    std::mutex m_messageLock;
    CString m_strLastMessage;
};

extern CUpdateApp theApp;
