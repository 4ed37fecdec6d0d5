// The application object: reads the command line into the two directories
// and creates the main window; keeps the log and tells the outcome.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "engine/in_use.h"
#include "platform/afx.h"
#include "progress_line.h"
#include "update_log.h"

class CMainFrame;

class CUpdateApp : public CWinApp {
public:
    // How a run ended; under /QUIET the exit status, in this order from 0.
    enum class Outcome { Completed, Stopped, Refused, DirectoryMissing };
    // Under /QUIET, a run that completed with a file to be replaced at
    // restart, as installers tell "restart required".
    static constexpr int kRestartPendingStatus = 3010;

    CUpdateApp();

    BOOL InitInstance() override;
    // Logs the outcome; the exit status (0 without /QUIET).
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

    CString m_strSystemDir;
    CString m_strSourceDir;
    CString m_strLogFile;
    BOOL m_bQuiet = FALSE;
    BOOL m_bUsage = FALSE;  // /?: the usage is shown and nothing else done
    unsigned m_nRetrySeconds = kDefaultRetrySeconds;  // /RETRY
    CUpdateLog m_log;
    // On a terminal, unless /QUIET: the status line during the copy.
    std::unique_ptr<CProgressLine> m_pProgress;

private:
    // One option and its value from the front of text; FALSE, text left
    // alone, when text begins with none. The directories go to scratch
    // unless takeDirectories.
    BOOL TakeOption(CString& text, BOOL takeDirectories);
    BOOL Stop(Outcome outcome, LPCSTR reason);
    void WriteLogStart();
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
