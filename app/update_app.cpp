#include "update_app.h"

#include <chrono>

#include "engine/in_use.h"
#include "engine/paths.h"
#include "engine/post_update.h"
#include "main_frame.h"
#include "platform/sys.h"
#include "wendrake_version.h"

CUpdateApp theApp;

namespace {

const char kUsage[] =
    "Usage: wendrake /SOURCE <update directory> /SYSTEM <installation directory>\n"
    "                [/UNIQUE <ignored>] [/LOG <log file>] [/QUIET] [/RETRY <seconds>]\n"
    "\n"
    "Applies the update in the source directory to the installation: refreshes\n"
    "the Kestrune and Morivant packages, merges the delimiter definition, copies\n"
    "the Windows trees and deletes the retired libraries.\n"
    "\n"
    "  /LOG <file>  append a time-stamped line for each event of the run\n"
    "  /QUIET       show no message box; the exit status tells the outcome:\n"
    "               0 completed, 1 stopped on a failure, 2 command line refused,\n"
    "               3 source or system directory not given, 3010 completed\n"
    "               with a file in use to be replaced at restart\n"
    "  /RETRY <s>   try a file in use again for up to s seconds (default 10)\n"
    "  /?           show this text\n";

// Seconds from 0 to an hour, in decimal digits.
BOOL ReadSeconds(const CString& text, unsigned* seconds)
{
    constexpr unsigned kMostSeconds = 3600;
    if (text.IsEmpty() || text.GetLength() > 4) return FALSE;
    unsigned value = 0;
    for (int i = 0; i < text.GetLength(); ++i) {
        if (text[i] < '0' || text[i] > '9') return FALSE;
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
    }
    if (value > kMostSeconds) return FALSE;
    *seconds = value;
    return TRUE;
}

}  // namespace

CUpdateApp::CUpdateApp() = default;

BOOL CUpdateApp::MatchOption(CString& text, LPCSTR option)
{
    int length = CString(option).GetLength();
    if (sys::_mbsicmp(text.Left(length), option) != 0) return FALSE;
    text = text.Mid(length);
    text.TrimLeft();
    return TRUE;
}

BOOL CUpdateApp::TakeToken(CString& text, CString& value)
{
    if (text.IsEmpty()) return FALSE;
    if (text[0] == '"') {
        int closing = text.Mid(1).Find('"');
        if (closing >= 0) {
            value = text.Mid(1, closing);
            value.TrimLeft();
            value.TrimRight();
            text = text.Mid(closing + 2);
            return TRUE;
        }
    }
    int space = text.Find(' ');
    CString token = space < 0 ? text : text.Left(space);
    if (token.IsEmpty()) return FALSE;
    value = token;
    text = space < 0 ? CString() : text.Mid(space);
    return TRUE;
}

BOOL CUpdateApp::TakeOption(CString& text, BOOL takeDirectories)
{
    CString scratch;
    const CString before = text;
    if (MatchOption(text, "/SOURCE")) {
        TakeToken(text, takeDirectories ? m_strSourceDir : scratch);
    } else if (MatchOption(text, "/SYSTEM")) {
        TakeToken(text, takeDirectories ? m_strSystemDir : scratch);
    } else if (MatchOption(text, "/UNIQUE")) {
        TakeToken(text, scratch);
    } else if (MatchOption(text, "/LOG")) {
        TakeToken(text, m_strLogFile);
    } else if (MatchOption(text, "/RETRY")) {
        // A value that is no number of seconds leaves the option unread.
        if (!TakeToken(text, scratch) || !ReadSeconds(scratch, &m_nRetrySeconds)) {
            text = before;
            return FALSE;
        }
    } else if (MatchOption(text, "/QUIET")) {
        m_bQuiet = TRUE;
    } else if (MatchOption(text, "/?")) {
        m_bUsage = TRUE;
    } else {
        return FALSE;
    }
    return TRUE;
}

BOOL CUpdateApp::ReadCommandLine(LPCSTR commandLine)
{
    m_strCommandLine = commandLine;
    CString text(commandLine);
    text.TrimRight();
    for (;;) {
        text.TrimLeft();
        if (text.IsEmpty()) return TRUE;
        if (!TakeOption(text, TRUE)) break;
    }
    CString message;
    message.Format("Invalid command line \"%s\"", static_cast<LPCSTR>(text));
    // The rest is read on for /QUIET, /LOG and /? alone, a token at a time.
    for (CString rest = text;;) {
        rest.TrimLeft();
        if (rest.IsEmpty()) break;
        CString skipped;
        if (!TakeOption(rest, FALSE)) TakeToken(rest, skipped);
    }
    if (m_bUsage) return FALSE;
    OpenLog();
    AfxMessageBox(message, MB_ICONERROR);
    return Stop(Outcome::Refused, message);
}

void CUpdateApp::WriteLogStart()
{
    char windowsDir[256] = "";
    char windowsSystemDir[256] = "";
    sys::GetWindowsDirectoryA(windowsDir, 255);
    sys::GetSystemDirectoryA(windowsSystemDir, 255);
    m_log.Write("start", "Wendrake " WENDRAKE_VERSION);
    m_log.Write("command line", m_strCommandLine);
    m_log.Write("source directory", ResolvedDirectory(m_strSourceDir));
    m_log.Write("system directory", ResolvedDirectory(m_strSystemDir));
    m_log.Write("Windows directory", windowsDir);
    m_log.Write("Windows system directory", windowsSystemDir);
}

void CUpdateApp::OpenLog()
{
    if (m_log.IsOpen() || m_strLogFile.IsEmpty()) return;
    if (m_log.Open(m_strLogFile)) {
        WriteLogStart();
        return;
    }
    CString message;
    message.Format("Could not open log file %s", static_cast<LPCSTR>(m_strLogFile));
    AfxMessageBox(message, MB_ICONERROR);
}

BOOL CUpdateApp::Stop(Outcome outcome, LPCSTR reason)
{
    m_outcome = outcome;
    m_strOutcomeReason = reason;
    return FALSE;
}

UINT CUpdateApp::RunWorker(LPVOID keepSettings)
{
    UINT result = RunPostUpdate(keepSettings);
    static_cast<CUpdateApp*>(AfxGetApp())->m_nWorkerResult = static_cast<int>(result);
    return result;
}

BOOL CUpdateApp::InitInstance()
{
    Enable3dControls();
    LoadStdProfileSettings(0);
    m_nWorkerResult = -1;
    m_strLastMessage.Empty();
    BOOL read = ReadCommandLine(m_lpCmdLine);
    if (m_bUsage) {
        AfxShowText(kUsage);
        return Stop(Outcome::Completed, "");
    }
    if (!read) return FALSE;
    OpenLog();
    if (m_strSystemDir.IsEmpty()) return Stop(Outcome::DirectoryMissing, "no system directory given");
    if (m_strSourceDir.IsEmpty()) return Stop(Outcome::DirectoryMissing, "no source directory given");
    SetUpdateDirectories(m_strSourceDir, m_strSystemDir);
    SetRetrySeconds(m_nRetrySeconds);
    return StartMainFrame(new CMainFrame(RunWorker));
}

void CUpdateApp::StartListening()
{
    std::vector<CUpdateListener*> listeners;
    if (m_log.IsOpen()) listeners.push_back(&m_log);
    int width = m_bQuiet ? 0 : sys::StatusLineWidth();
    if (width > 0) {
        auto now = [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
        };
        m_pProgress.reset(new CProgressLine(width, [](const std::string& text) { sys::DrawStatusLine(text.c_str()); },
                                            now));
        listeners.push_back(m_pProgress.get());
    }
    report::SetListeners(listeners);
}

BOOL CUpdateApp::StartMainFrame(CMainFrame* frame)
{
    m_pMainWnd = frame;
    if (!frame->LoadFrame(IDR_MAINFRAME, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, nullptr, nullptr)) {
        // A frame without a window is still ours.
        m_pMainWnd = nullptr;
        delete frame;
        return Stop(Outcome::Stopped, "the main window could not be created");
    }
    frame->ShowWindow(SW_SHOWMINNOACTIVE);
    StartListening();
    m_bStarted = TRUE;
    sys::PostMessageA(frame->GetSafeHwnd(), WM_POLL_WORKER, 0, 0);
    return TRUE;
}

int CUpdateApp::DoMessageBox(LPCSTR text, UINT type, UINT helpContext)
{
    m_log.Write("message", text, report::TakeFailureReason().c_str());
    {
        std::lock_guard<std::mutex> hold(m_messageLock);
        m_strLastMessage = text;
    }
    if (m_bQuiet) {
        AfxQuietMessage(text);
        return 1;  // IDOK
    }
    return CWinApp::DoMessageBox(text, type, helpContext);
}

int CUpdateApp::ExitInstance()
{
    report::SetListeners({});
    if (m_pProgress) m_pProgress->Erase();
    m_pProgress.reset();
    if (m_bStarted) {
        m_bStarted = FALSE;
        std::lock_guard<std::mutex> hold(m_messageLock);
        if (m_nWorkerResult == 1)
            Stop(Outcome::Completed, "");
        else if (m_nWorkerResult == 0)
            Stop(Outcome::Stopped, m_strLastMessage);
        else
            Stop(Outcome::Stopped, "the update could not be started");
    }
    if (m_outcome == Outcome::Completed)
        m_log.Write("outcome", "completed");
    else
        m_log.Write("outcome", CString("stopped: ") + m_strOutcomeReason);
    m_log.Close();
    if (!m_bQuiet) return 0;
    if (m_outcome == Outcome::Completed && report::RestartPending()) return kRestartPendingStatus;
    return static_cast<int>(m_outcome);
}
