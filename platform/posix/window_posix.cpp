// Windows without a screen: a frame exists as an entry in the window table
// and receives its posted messages; showing it is a no-op. The message
// loop runs while the application has a main window. SIGINT, SIGTERM,
// SIGHUP and SIGQUIT stand for closing the main window.
#include <signal.h>

#include <csignal>
#include <string>

#include "close_signals.h"
#include "message_queue.h"
#include "platform/afx.h"
#include "platform/usage.h"
#include "res/strings.h"

namespace {

volatile std::sig_atomic_t g_closeRequested = 0;

void RequestClose(int) { g_closeRequested = 1; }

void CatchCloseSignals()
{
    struct sigaction action = {};
    action.sa_handler = RequestClose;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const auto& signal : posix::kCloseSignals) sigaction(signal.number, &action, nullptr);
}

void Dispatch(HWND handle, UINT message, WPARAM wParam, LPARAM lParam)
{
    CWnd* window = posix::FindWindow(handle);
    LRESULT result = 0;
    if (window) window->OnWndMsg(message, wParam, lParam, &result);
}

}  // namespace

CWnd::~CWnd()
{
    if (m_hWnd) posix::UnregisterWindow(m_hWnd);
}

BOOL CWnd::ShowWindow(int) { return FALSE; }

BOOL CWnd::DestroyWindow()
{
    if (!m_hWnd) return FALSE;
    posix::UnregisterWindow(m_hWnd);
    m_hWnd = nullptr;
    CWinApp* app = AfxGetApp();
    if (app && app->m_pMainWnd == this) app->m_pMainWnd = nullptr;
    PostNcDestroy();
    return TRUE;
}

BOOL CFrameWnd::LoadFrame(UINT /*resourceId*/, DWORD style, CWnd* /*parent*/, void* /*context*/)
{
    CREATESTRUCT cs;
    cs.style = static_cast<LONG>(style);
    if (!PreCreateWindow(cs)) return FALSE;
    m_hWnd = posix::RegisterWindow(this);
    // As on Windows, the window may refuse its creation.
    LRESULT result = 0;
    if (OnWndMsg(WM_CREATE, 0, 0, &result) && result == -1) {
        posix::UnregisterWindow(m_hWnd);
        m_hWnd = nullptr;
        return FALSE;
    }
    return TRUE;
}

int CWinApp::Run()
{
    CatchCloseSignals();
    while (m_pMainWnd) {
        if (g_closeRequested) {
            g_closeRequested = 0;
            Dispatch(m_pMainWnd->GetSafeHwnd(), WM_CLOSE, 0, 0);
            continue;
        }
        posix::Message message;
        if (posix::Take(&message, 50)) Dispatch(message.window, message.message, message.wParam, message.lParam);
    }
    return ExitInstance();
}

CString AfxLoadString(UINT id)
{
    switch (id) {
    case IDR_MAINFRAME:
        return TEXT_MAINFRAME;
    case IDS_APP_TITLE:
        return TEXT_APP_TITLE;
    default:
        return "";
    }
}

std::vector<usage::Item> usage::CloseSignals()
{
    static const std::string names = [] {
        std::string joined;
        for (const auto& signal : posix::kCloseSignals)
            joined += (joined.empty() ? "" : ", ") + std::string(signal.name);
        return joined;
    }();
    return {{names.c_str(), "close the program: a run that waits for another run's lock ends at once, nothing done; "
                            "a run at work ends when the update has, or under /ROLLBACK stops and undoes it"}};
}
