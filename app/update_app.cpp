#include "update_app.h"

#include "main_frame.h"
#include "platform/sys.h"

CUpdateApp theApp;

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

BOOL CUpdateApp::ReadCommandLine(LPCSTR commandLine)
{
    CString text(commandLine);
    text.TrimRight();
    for (;;) {
        text.TrimLeft();
        if (text.IsEmpty()) return TRUE;
        if (MatchOption(text, "/SOURCE")) {
            TakeToken(text, m_strSourceDir);
        } else if (MatchOption(text, "/SYSTEM")) {
            TakeToken(text, m_strSystemDir);
        } else if (MatchOption(text, "/UNIQUE")) {
            CString ignored;
            TakeToken(text, ignored);
        } else {
            CString message;
            message.Format("Invalid command line \"%s\"", static_cast<LPCSTR>(text));
            AfxMessageBox(message, MB_ICONERROR);
            return FALSE;
        }
    }
}

BOOL CUpdateApp::InitInstance()
{
    Enable3dControls();
    LoadStdProfileSettings(0);
    if (!ReadCommandLine(m_lpCmdLine)) return FALSE;
    if (m_strSystemDir.IsEmpty()) return FALSE;
    if (m_strSourceDir.IsEmpty()) return FALSE;

    CMainFrame* frame = new CMainFrame;
    m_pMainWnd = frame;
    if (!frame->LoadFrame(IDR_MAINFRAME, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, nullptr, nullptr)) {
        // No window was made, so the frame cannot delete itself.
        m_pMainWnd = nullptr;
        delete frame;
        return FALSE;
    }
    frame->ShowWindow(SW_SHOWMINNOACTIVE);
    sys::PostMessageA(frame->GetSafeHwnd(), WM_POLL_WORKER, 0, 0);
    return TRUE;
}
