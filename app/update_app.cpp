/*
 * Carries a run from the command line to the exit status. InitInstance reads the options, checks
 * the directories, hands the settings to the engine and opens the main frame, whose first poll
 * starts the worker thread. The worker's events reach the record, log, plan lines and progress
 * line as listeners, while message boxes pass through DoMessageBox, which logs and records them.
 * ExitInstance turns the worker's result into an outcome, settles it against the record, writes
 * the report and closes the log. A run that ends before the worker starts leaves its outcome
 * through Stop.
 */
#include "update_app.h"

#include <chrono>

#include "engine/in_use.h"
#include "engine/paths.h"
#include "engine/post_update.h"
#include "engine/rollback.h"
#include "engine/run_locks.h"
#include "engine/writes.h"
#include "main_frame.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/stage.h"
#include "platform/status_line.h"
#include "platform/sys.h"
#include "platform/usage.h"
#include "platform/whole_file.h"
#include "run_report.h"
#include "wendrake_version.h"

// The one application object MFC expects. AfxGetApp returns it, which is why the static functions
// below may cast that pointer to CUpdateApp.
CUpdateApp theApp;

namespace {

const char kSynopsis[] = "wendrake /SOURCE <update directory> /SYSTEM <installation directory>";
const char kSynopsisOptions[] = "[option ...]";
const char kPurpose[] =
    "Applies the update in the source directory to the installation: refreshes the Kestrune and Morivant "
    "packages, merges the delimiter definition, copies the Windows trees and deletes the retired libraries.";

// Every option of the command line, in the order the usage lists them.
const CUpdateApp::Option kOptions[] = {
    {"/SOURCE", nullptr, "<directory>", "the update's directory (required)", CUpdateApp::Option::SourceDir},
    {"/SYSTEM", nullptr, "<directory>", "the application's installation directory (required)",
     CUpdateApp::Option::SystemDir},
    {"/UNIQUE", nullptr, "<text>", "read and ignored", CUpdateApp::Option::Ignored},
    {"/LOG", nullptr, "<file>", "append a time-stamped line for each event of the run to this file",
     CUpdateApp::Option::LogFile},
    {"/REPORT", nullptr, "<file>",
     "write the run as one JSON document to this file at its end, replacing what is there",
     CUpdateApp::Option::ReportFile},
    {"/QUIET", nullptr, nullptr, "show no message box; the exit status tells the outcome", CUpdateApp::Option::Quiet},
    {"/DRYRUN", nullptr, nullptr,
     "change nothing: tell each change the update would make (new, replaced, expanded, kept, unchanged, mkdir, "
     "merged, deleted), then its messages and outcome, on Linux on standard output, on Windows in the log "
     "(/LOG is then required)",
     CUpdateApp::Option::DryRun},
    {"/WAIT", nullptr, "<seconds>",
     "wait at most this long for another run that shares a directory to end (default 600; 0: do not wait)",
     CUpdateApp::Option::Wait},
    {"/RETRY", nullptr, "<seconds>",
     "try a file in use (on Windows) again for up to this long before moving it aside or replacing it at restart "
     "(default 10, at most 3600; 0: do not try again)",
     CUpdateApp::Option::Retry},
    {"/ROLLBACK", nullptr, nullptr,
     "land the whole update or none of it: when it stops on a failure or is closed, every change it made is "
     "undone; an update cut short by a kill is undone by the next run",
     CUpdateApp::Option::Rollback},
    {"/VERSION", "--version", nullptr, "show the version and do nothing else", CUpdateApp::Option::Version},
    {"/?", "--help", nullptr, "show this text and do nothing else", CUpdateApp::Option::Usage},
};

// The exit statuses under /QUIET, for the usage.
constexpr int Status(CUpdateApp::Outcome outcome) { return static_cast<int>(outcome); }
// UsageText lists these rows in this order. The numbers are taken from the Outcome values, so they
// agree with what OutcomeStatus returns. A new outcome needs a row here and a word in OutcomeWord.
const struct {
    int status;
    LPCSTR meaning;
} kStatuses[] = {
    {Status(CUpdateApp::Outcome::Completed), "the update completed"},
    {Status(CUpdateApp::Outcome::Stopped), "it stopped on a failure; what it changed before stays"},
    {Status(CUpdateApp::Outcome::Refused), "the command line was refused"},
    {Status(CUpdateApp::Outcome::DirectoryMissing), "the source or system directory was not given or cannot be used"},
    {Status(CUpdateApp::Outcome::CompletedWithWarnings),
     "the update completed past failures: a message was shown or a warning logged"},
    {Status(CUpdateApp::Outcome::StoppedUnchanged),
     "it stopped (on a failure, or closed while waiting for another run) and nothing was changed, or all of it "
     "undone"},
    {Status(CUpdateApp::Outcome::UndoIncomplete), "it stopped and undoing its changes left something (see the log)"},
    {Status(CUpdateApp::Outcome::LockTimedOut), "another run held a lock past the /WAIT limit; nothing was done"},
    {CUpdateApp::kRestartPendingStatus,
     "(Windows) the update completed, with or without warnings, and a file in use waits for the restart"},
};
const char kStatusesStay[] =
    "The numbers are an interface and will not change: each keeps its meaning in later versions.";

// The largest /RETRY.
constexpr DWORD kMaxRetrySeconds = 3600;

// The largest /WAIT: its milliseconds fit in 32 bits.
constexpr unsigned long kMaxWaitSeconds = 4294967;

// text as lines of at most width columns, each after indent blanks but the
// first, which follows what stands before it.
std::string Wrapped(const std::string& text, std::size_t indent, std::size_t width)
{
    std::string result;
    std::string line;
    std::size_t room = width - indent;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(start, end - start);
        start = end + 1;
        // The 1 is the blank before the word. A word longer than the room is not split but stands
        // on a line of its own.
        if (!line.empty() && line.size() + 1 + word.size() > room) {
            result += line + '\n' + std::string(indent, ' ');
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    return result + line + '\n';
}

std::string OptionNames(const CUpdateApp::Option& option, LPCSTR separator)
{
    std::string names = option.name;
    if (option.value) names += std::string(" ") + option.value;
    // The alias goes first: "--help, /?" in the terminal's text, "--help or /?" in the box.
    if (option.alias) names = option.alias + std::string(separator) + names;
    return names;
}

}  // namespace

std::string CUpdateApp::UsageText(BOOL forBox)
{
    std::string text = std::string("Usage: ") + kSynopsis + (forBox ? " " : "\n                ") + kSynopsisOptions;
    text += "\n\n";
    if (forBox) {
        // A box lays its text out in a proportional font: one item a line,
        // nothing aligned in columns.
        text += std::string(kPurpose) + "\n\n";
        for (const Option& option : kOptions) text += OptionNames(option, " or ") + ": " + option.help + "\n";
        text += "\nExit status under /QUIET (otherwise 0):\n";
        for (const auto& status : kStatuses)
            text += std::to_string(status.status) + ": " + status.meaning + "\n";
        return text + "\n" + kStatusesStay + "\n";
    }
    const std::size_t width = 79;
    const std::size_t column = 31;
    auto row = [&](const std::string& name, const std::string& meaning) {
        std::string head = "  " + name;
        // A head of up to 29 characters is padded to column 31, leaving at least two blanks. "
        // /QUIET" has 8 and gets 23. A longer head stands alone and its meaning starts on the next
        // line.
        head += head.size() + 2 > column ? "\n" + std::string(column, ' ') : std::string(column - head.size(), ' ');
        return head + Wrapped(meaning, column, width);
    };
    text += Wrapped(kPurpose, 0, width) + "\nOptions:\n";
    for (const Option& option : kOptions) text += row(OptionNames(option, ", "), option.help);
    std::vector<usage::Item> variables = usage::EnvironmentVariables();
    // The environment and signal sections appear only where the platform names some.
    if (!variables.empty()) text += "\nEnvironment:\n";
    for (const usage::Item& variable : variables) text += row(variable.name, variable.meaning);
    std::vector<usage::Item> signals = usage::CloseSignals();
    if (!signals.empty()) text += "\nSignals:\n";
    for (const usage::Item& signal : signals) text += row(signal.name, signal.meaning);
    text += "\nExit status, under /QUIET (otherwise 0):\n";
    for (const auto& status : kStatuses) text += row(std::to_string(status.status), status.meaning);
    return text + "\n" + Wrapped(kStatusesStay, 0, width);
}

const CUpdateApp::Option* CUpdateApp::Options(std::size_t* count)
{
    *count = sizeof kOptions / sizeof kOptions[0];
    return kOptions;
}

CUpdateApp::CUpdateApp() = default;

// Compares the start of text with option, ignoring case, and on a match removes it with the blanks
// that follow. Without a match text stays untouched, so the caller can try the next name. Nothing
// is asked of the character after the name: "/WAIT30" leaves "30", the same as "/WAIT 30".
BOOL CUpdateApp::MatchOption(CString& text, LPCSTR option)
{
    int length = CString(option).GetLength();
    if (sys::_mbsicmp(text.Left(length), option) != 0) return FALSE;
    text = text.Mid(length);
    text.TrimLeft();
    return TRUE;
}

// Takes one value from the front of text: what stands between two quotes, or everything up to the
// next blank. FALSE means there was none, and both arguments are then unchanged.
BOOL CUpdateApp::TakeToken(CString& text, CString& value)
{
    if (text.IsEmpty()) return FALSE;
    if (text[0] == '"') {
        // Found in the text after the opening quote, so it is also the length of the value. For "a
        // b" /LOG, closing is 3, the value is a b, and closing + 2 = 5 skips both quotes. An
        // opening quote without a partner is read as part of a plain token.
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

// Reads one option with its value from the front of text, and shortens text only on success. On
// FALSE the text still begins with the option that could not be read, so the message can quote it.
// With takeDirectories FALSE the directories are parsed but not stored.
BOOL CUpdateApp::TakeOption(CString& text, BOOL takeDirectories)
{
    for (const Option& option : kOptions) {
        // Works on a copy, because a value refused further down must leave text as it was.
        CString rest = text;
        if (!MatchOption(rest, option.name) && !(option.alias && MatchOption(rest, option.alias))) continue;
        // An option whose value is missing keeps the value it had.
        CString value;
        BOOL given = option.value && TakeToken(rest, value);
        switch (option.kind) {
        case Option::SourceDir:
            if (takeDirectories && given) m_strSourceDir = value;
            break;
        case Option::SystemDir:
            if (takeDirectories && given) m_strSystemDir = value;
            break;
        case Option::Ignored:
            break;
        case Option::LogFile:
            if (given) m_strLogFile = value;
            break;
        case Option::ReportFile:
            if (given) m_strReportFile = value;
            break;
        case Option::Quiet:
            m_bQuiet = TRUE;
            break;
        case Option::DryRun:
            m_bDryRun = TRUE;
            break;
        case Option::Wait:
            // A missing value is empty, and ReadSeconds refuses that, so unlike /LOG this option
            // cannot stand without one.
            if (!ReadSeconds(value, &m_dwWaitSeconds)) return FALSE;
            break;
        case Option::Retry: {
            DWORD seconds = 0;
            // Read into a local first, so a number above the limit does not reach the setting.
            if (!ReadSeconds(value, &seconds) || seconds > kMaxRetrySeconds) return FALSE;
            m_nRetrySeconds = seconds;
            break;
        }
        case Option::Rollback:
            m_bRollback = TRUE;
            break;
        case Option::Version:
            m_bVersion = TRUE;
            break;
        case Option::Usage:
            m_bUsage = TRUE;
            break;
        }
        text = rest;
        return TRUE;
    }
    return FALSE;
}

// Accepts plain digits only: no sign, blank or fraction. The caller's number is written on success
// alone.
BOOL CUpdateApp::ReadSeconds(const CString& value, DWORD* seconds)
{
    // At most seven digits keep the number at 9999999 or less, so the sum below cannot overflow.
    // The limit still has to be tested: 5000000 has seven digits but exceeds 4294967.
    if (value.IsEmpty() || value.GetLength() > 7) return FALSE;
    unsigned long number = 0;
    for (int i = 0; i < value.GetLength(); ++i) {
        if (value[i] < '0' || value[i] > '9') return FALSE;
        number = number * 10 + static_cast<unsigned long>(value[i] - '0');
    }
    if (number > kMaxWaitSeconds) return FALSE;
    *seconds = static_cast<DWORD>(number);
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
        // Leaves at the first thing that is no option or has a bad value; text then starts with
        // it.
        if (!TakeOption(text, TRUE)) break;
    }
    CString message;
    message.Format("Invalid command line \"%s\"", static_cast<LPCSTR>(text));
    // The rest is read on for /QUIET, /LOG and /? alone, a token at a time.
    for (CString rest = text;;) {
        // Each turn removes at least one character, by an option or by a skipped token, so the
        // loop ends. It has to finish before the message is shown, because /QUIET and /LOG decide
        // where that message goes.
        rest.TrimLeft();
        if (rest.IsEmpty()) break;
        CString skipped;
        if (!TakeOption(rest, FALSE)) TakeToken(rest, skipped);
    }
    // Help and version win over a bad command line. InitInstance tests their flags before the
    // result, so no message is shown and no outcome set here.
    if (m_bUsage || m_bVersion) return FALSE;
    OpenLog();
    AfxMessageBox(message, MB_ICONERROR);
    return Stop(Outcome::Refused, message);
}

CUpdateApp::RunDirectories CUpdateApp::CurrentDirectories() const
{
    // Both buffers start empty, so a folder the system does not deliver is given as an empty text.
    char windowsDir[kMaxPath + 1] = "";
    char windowsSystemDir[kMaxPath + 1] = "";
    sys::GetWindowsDirectoryA(windowsDir, kMaxPath);
    sys::GetSystemDirectoryA(windowsSystemDir, kMaxPath);
    return {static_cast<LPCSTR>(ResolvedDirectory(m_strSourceDir)),
            static_cast<LPCSTR>(ResolvedDirectory(m_strSystemDir)), windowsDir, windowsSystemDir};
}

void CUpdateApp::WriteLogStart()
{
    RunDirectories directories = CurrentDirectories();
    m_log.Write("start", "Wendrake " WENDRAKE_VERSION);
    m_log.Write("command line", m_strCommandLine);
    m_log.Write("source directory", directories.source.c_str());
    m_log.Write("system directory", directories.system.c_str());
    m_log.Write("Windows directory", directories.windows.c_str());
    m_log.Write("Windows system directory", directories.windowsSystem.c_str());
}

void CUpdateApp::OpenLog()
{
    // Called from the refusal of a command line as well as from InitInstance; a log that is
    // already open keeps its single start block.
    if (m_log.IsOpen() || m_strLogFile.IsEmpty()) return;
    if (m_log.Open(m_strLogFile)) {
        WriteLogStart();
        return;
    }
    CString message;
    std::string reason = failure::LastReason();
    message.Format("Could not open log file %s", static_cast<LPCSTR>(m_strLogFile));
    if (!reason.empty()) message += (": " + reason).c_str();
    // The run goes on without its log. The message is recorded, though, so an update that then
    // completes ends as CompletedWithWarnings.
    AfxMessageBox(message, MB_ICONERROR);
}

// Returns FALSE so that a caller can note the outcome and give up in one statement.
BOOL CUpdateApp::Stop(Outcome outcome, LPCSTR reason)
{
    m_outcome = outcome;
    m_strOutcomeReason = reason;
    return FALSE;
}

// The frame calls this on each poll while the worker runs. There is no progress line under /QUIET,
// in a dry run or without a terminal, hence the test.
void CUpdateApp::RefreshProgress()
{
    CUpdateApp* app = static_cast<CUpdateApp*>(AfxGetApp());
    if (app->m_pProgress) app->m_pProgress->Refresh();
}

UINT CUpdateApp::RunWorker(LPVOID keepSettings)
{
    UINT result = RunPostUpdate(keepSettings);
    // Stored before the thread ends. The frame closes only after it has seen the thread end, so
    // ExitInstance then reads the final value.
    static_cast<CUpdateApp*>(AfxGetApp())->m_nWorkerResult = static_cast<int>(result);
    return result;
}

BOOL CUpdateApp::InitInstance()
{
    Enable3dControls();
    LoadStdProfileSettings(0);
    // Stays -1 if the worker is never started; ExitInstance recognises that by the sign.
    m_nWorkerResult = -1;
    m_strLastMessage.Empty();
    // Ahead of the command line, because the record must hold the message of a refused one.
    m_record.Begin();
    BOOL read = ReadCommandLine(m_lpCmdLine);
    // A file's record costs memory a file; only the report lists them.
    m_record.KeepFileRecords(!m_strReportFile.IsEmpty());
    // Tested before the result of the reading, which is FALSE when help was asked for on a line
    // that also has an error.
    if (m_bUsage) {
        AfxShowText(UsageText(FALSE).c_str(), UsageText(TRUE).c_str());
        return Stop(Outcome::Completed, "");
    }
    if (m_bVersion) {
        AfxShowText("wendrake " WENDRAKE_VERSION "\n", "Wendrake " WENDRAKE_VERSION);
        return Stop(Outcome::Completed, "");
    }
    if (!read) return FALSE;
    // An empty command line gets the usage as a hint and then goes on, to be stopped below for
    // want of a system directory.
    if (m_lpCmdLine && !*m_lpCmdLine) AfxShowStartHint(UsageText(FALSE).c_str());
    if (!CheckDryRun()) return FALSE;
    // Open before the directories are checked, so that their failures are logged.
    OpenLog();
    if (m_strSystemDir.IsEmpty()) return Stop(Outcome::DirectoryMissing, "no system directory given");
    if (m_strSourceDir.IsEmpty()) return Stop(Outcome::DirectoryMissing, "no source directory given");
    if (!CheckDirectory("system", m_strSystemDir) || !CheckDirectory("source", m_strSourceDir)) return FALSE;
    // All settings must be in place before the frame exists, since its first poll starts the
    // worker that runs with them.
    SetLockWait(m_dwWaitSeconds);
    SetUpdateDirectories(m_strSourceDir, m_strSystemDir);
    SetRetrySeconds(m_nRetrySeconds);
    SetRollback(m_bRollback);
    return StartMainFrame(new CMainFrame(RunWorker, RefreshProgress));
}

BOOL CUpdateApp::CheckDryRun()
{
    // Cleared first so that the refusal below is shown as an ordinary message; DoMessageBox would
    // otherwise send it to the plan lines.
    SetDryRun(FALSE);
    if (!m_bDryRun) return TRUE;
    if (!AfxPlanLinesShown() && m_strLogFile.IsEmpty()) {
        const char message[] = "A dry run (/DRYRUN) needs a log for its plan: give /LOG and a file";
        AfxMessageBox(message, MB_ICONERROR);
        return Stop(Outcome::Refused, message);
    }
    SetDryRun(TRUE);
    return TRUE;
}

BOOL CUpdateApp::CheckDirectory(LPCSTR role, const CString& directory)
{
    CString resolved = ResolvedDirectory(directory);
    if (files::IsDirectory(resolved)) return TRUE;
    std::string reason = failure::LastReason();
    CString message;
    // Names the resolved path, so a relative directory is reported as the place that was really
    // tried.
    message.Format("The %s directory %s cannot be used: %s", role, static_cast<LPCSTR>(resolved), reason.c_str());
    AfxMessageBox(message, MB_ICONERROR);
    return Stop(Outcome::DirectoryMissing, message);
}

// Needs the log opened and the dry run decided, since both choose the listeners. It runs before
// the worker starts, so no event of the update is missed.
void CUpdateApp::StartListening()
{
    std::vector<CUpdateListener*> listeners{&m_record};
    if (m_log.IsOpen()) listeners.push_back(&m_log);
    if (IsDryRun()) listeners.push_back(&m_planLines);
    // A width of 0 means no progress line, and /QUIET or a dry run forces it.
    int width = m_bQuiet || IsDryRun() ? 0 : status_line::Width();
    if (width > 0) {
        auto now = [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
        };
        m_pProgress.reset(new CProgressLine(status_line::Width,
                                            [](const std::string& text) { status_line::Draw(text.c_str()); }, now,
                                            stage::BytesWritten));
        listeners.push_back(m_pProgress.get());
    }
    // The listeners are plain pointers to members of this object. ExitInstance therefore has to
    // empty the list before it lets the progress line go.
    report::SetListeners(listeners);
}

// Takes over the frame. Once it has a window, the frame deletes itself when that window is
// destroyed; until then it has to be deleted here.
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
    // From here on ExitInstance takes the outcome from the worker's result instead of from an
    // earlier Stop.
    m_bStarted = TRUE;
    // Posted, so the worker starts only when the message loop handles the first poll.
    sys::PostMessageA(frame->GetSafeHwnd(), WM_POLL_WORKER, 0, 0);
    return TRUE;
}

// Every AfxMessageBox arrives here, from the worker as well as the main thread. The text is
// logged, recorded and remembered before the mode of the run decides whether a box appears.
int CUpdateApp::DoMessageBox(LPCSTR text, UINT type, UINT helpContext)
{
    std::string reason = report::TakeFailureReason();
    std::string path = report::TakeFailurePath();
    m_log.Write("message", text, reason.c_str(), path.c_str());
    m_record.AddMessage(text, reason.c_str(), path.c_str());
    {
        std::lock_guard<std::mutex> hold(m_messageLock);
        // Kept as the possible reason of a stop: the last message before the worker gave up
        // explains why.
        m_strLastMessage = text;
    }
    // A dry run tells its messages as lines of the plan, never in a box.
    if (IsDryRun()) {
        CPlanLines::Show("message", text, reason.c_str());
        return 1;  // IDOK
    }
    if (m_bQuiet) {
        AfxQuietMessage(text);
        // The caller goes on as if OK had been pressed, since nobody is there to answer.
        return 1;  // IDOK
    }
    return CWinApp::DoMessageBox(text, type, helpContext);
}

int CUpdateApp::ExitInstance()
{
    // First of all, so that nothing can reach the progress line once it is reset two lines below.
    report::SetListeners({});
    if (m_pProgress) m_pProgress->Erase();
    m_pProgress.reset();
    if (m_bStarted) {
        m_bStarted = FALSE;
        std::lock_guard<std::mutex> hold(m_messageLock);
        int result = m_nWorkerResult;
        CString reason = m_strLastMessage;
        // A completed run may have shown messages, but they did not stop it. The lines after this
        // replace the reason where the result itself says more than the last message, or where
        // there was no message, as when the user closed a run under /ROLLBACK.
        if (result == kUpdateCompleted) reason.Empty();
        if (result == kUpdateClosedWhileWaiting) reason = "closed while waiting for another run";
        if ((result == kUpdateRolledBack || result == kUpdateRollbackIncomplete) && reason.IsEmpty()) reason = "closed";
        if (result < 0) reason = "the update could not be started";
        Stop(WorkerOutcome(result), reason);
    }
    // The usage and the version are shown, on Windows in a box, and are no
    // run.
    BOOL run = !m_bUsage && !m_bVersion;
    // Settled before the report, which carries the outcome, and again by WriteReport if it fails.
    // Status and log lines come after both and so show the final state.
    if (run) SettleOutcome();
    if (run && !m_strReportFile.IsEmpty()) WriteReport();
    BOOL completed = m_outcome == Outcome::Completed || m_outcome == Outcome::CompletedWithWarnings;
    CString outcome = completed ? CString("completed") : CString("stopped: ") + m_strOutcomeReason;
    m_log.Write("outcome", outcome);
    if (IsDryRun()) CPlanLines::Show("outcome", outcome, "");
    // Without /QUIET the process ends with 0 whatever the outcome, as the usage says.
    int status = m_bQuiet ? OutcomeStatus() : 0;
    m_log.Write("summary", SummaryText(m_record.GetTotals(), m_record.ElapsedSeconds(), status).c_str());
    // Only now, because the outcome line above still depends on the dry run being set.
    SetDryRun(FALSE);
    m_log.Close();
    return status;
}

CUpdateApp::Outcome CUpdateApp::WorkerOutcome(int workerResult)
{
    switch (workerResult) {
    case kUpdateCompleted:
        return Outcome::Completed;
    case kUpdateLockTimedOut:
        return Outcome::LockTimedOut;
    case kUpdateRolledBack:
        return Outcome::StoppedUnchanged;
    case kUpdateRollbackIncomplete:
        return Outcome::UndoIncomplete;
    // Stopped is provisional: Settled makes it StoppedUnchanged when no stage changed anything, as
    // when the run was closed while waiting.
    default:  // stopped, closed while waiting, or never started
        return Outcome::Stopped;
    }
}

// Refines the two plain outcomes and passes the others through. Its results are not refined
// further, so settling twice does no harm: Completed with one warning becomes
// CompletedWithWarnings and stays so.
CUpdateApp::Outcome CUpdateApp::Settled(Outcome outcome, BOOL changedAnything, BOOL wentPastFailures)
{
    if (outcome == Outcome::Stopped && !changedAnything) return Outcome::StoppedUnchanged;
    if (outcome == Outcome::Completed && wentPastFailures) return Outcome::CompletedWithWarnings;
    return outcome;
}

void CUpdateApp::SettleOutcome()
{
    m_outcome = Settled(m_outcome, m_record.ChangedAnything(), m_record.HadFailures());
}

int CUpdateApp::OutcomeStatus() const
{
    BOOL completed = m_outcome == Outcome::Completed || m_outcome == Outcome::CompletedWithWarnings;
    // A pending restart takes precedence over both completed statuses, so warnings no longer show
    // in the number, only in the log and report.
    if (completed && report::RestartPending()) return kRestartPendingStatus;
    return static_cast<int>(m_outcome);
}

namespace {

LPCSTR OutcomeWord(CUpdateApp::Outcome outcome)
{
    // With no default case, a compiler can point out an outcome that was added without a word.
    switch (outcome) {
    case CUpdateApp::Outcome::Completed:
        return "completed";
    case CUpdateApp::Outcome::Stopped:
        return "stopped";
    case CUpdateApp::Outcome::Refused:
        return "refused";
    case CUpdateApp::Outcome::DirectoryMissing:
        return "no directory";
    case CUpdateApp::Outcome::CompletedWithWarnings:
        return "completed with warnings";
    case CUpdateApp::Outcome::StoppedUnchanged:
        return "stopped, nothing changed";
    case CUpdateApp::Outcome::UndoIncomplete:
        return "stopped, undo incomplete";
    case CUpdateApp::Outcome::LockTimedOut:
        return "lock wait timed out";
    }
    return "stopped";
}

}  // namespace

void CUpdateApp::WriteReport()
{
    CString path = ResolvedDirectory(m_strReportFile);
    RunDirectories directories = CurrentDirectories();
    RunFacts facts;
    facts.version = WENDRAKE_VERSION;
    facts.commandLine = static_cast<LPCSTR>(m_strCommandLine);
    facts.sourceDir = directories.source;
    facts.systemDir = directories.system;
    facts.windowsDir = directories.windows;
    facts.windowsSystemDir = directories.windowsSystem;
    facts.start = m_record.StartTime();
    facts.end = report::LocalTime();
    facts.elapsedSeconds = m_record.ElapsedSeconds();
    facts.outcome = OutcomeWord(m_outcome);
    facts.reason = static_cast<LPCSTR>(m_strOutcomeReason);
    facts.status = OutcomeStatus();
    facts.exitStatus = m_bQuiet ? facts.status : 0;
    facts.dryRun = IsDryRun() != FALSE;
    std::string document = ReportDocument(facts, m_record);
    // The tests run in this order and stop at the first failure; the choice of the reason below
    // follows the same order.
    if (!path.IsEmpty() && !document.empty() && wholefile::Replace(path, document.data(), document.size())) return;
    std::string reason = path.IsEmpty()       ? "its folder cannot be found from the start directory"
                         : document.empty() ? "the document could not be made"
                                            : failure::LastReason();
    // Falls back to the path as it was given when it could not be resolved.
    CString text = CString("Could not write report ") + (path.IsEmpty() ? m_strReportFile : path);
    // Told to the log and the record directly, because ExitInstance has already removed the
    // listeners.
    m_log.OnWarning(text, reason.c_str());
    m_record.OnWarning(text, reason.c_str());
    // The new warning can turn Completed into CompletedWithWarnings, and the exit status is worked
    // out only after this.
    SettleOutcome();
}
