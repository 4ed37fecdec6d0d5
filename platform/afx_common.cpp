#include "afx.h"

#include "afx_backend.h"
#include "afx_testing.h"
#include "res/strings.h"

namespace {

AFX_MODULE_STATE g_moduleState;
afx_testing::MessageBoxSink g_messageBoxSink = nullptr;
afx_testing::ThreadStartFault g_threadStartFault = afx_testing::ThreadStartFault::None;
CString g_appTitle;

}  // namespace

void afx_testing::SetMessageBoxSink(MessageBoxSink sink) { g_messageBoxSink = sink; }

void afx_testing::SetThreadStartFault(ThreadStartFault fault) { g_threadStartFault = fault; }

AFX_MODULE_STATE* AfxGetModuleState() { return &g_moduleState; }

CWinApp* AfxGetApp() { return g_moduleState.m_pCurrentWinApp; }

CWinApp::CWinApp(LPCSTR appName) : m_pszAppName(appName)
{
    g_moduleState.m_pCurrentWinApp = this;
}

CWinApp::~CWinApp()
{
    if (g_moduleState.m_pCurrentWinApp == this) g_moduleState.m_pCurrentWinApp = nullptr;
}

namespace {

LPCSTR AppTitle()
{
    CWinApp* app = AfxGetApp();
    if (g_appTitle.IsEmpty()) g_appTitle = AfxLoadString(IDS_APP_TITLE);
    return app && app->m_pszAppName ? app->m_pszAppName : static_cast<LPCSTR>(g_appTitle);
}

}  // namespace

int CWinApp::DoMessageBox(LPCSTR text, UINT type, UINT /*helpContext*/)
{
    if (g_messageBoxSink) {
        g_messageBoxSink(text, type);
        return 1;
    }
    return afx_backend::ShowMessageBox(AppTitle(), text, type);
}

int AfxMessageBox(LPCSTR text, UINT type, UINT helpContext)
{
    CWinApp* app = AfxGetApp();
    if (app) return app->DoMessageBox(text, type, helpContext);
    return afx_backend::ShowMessageBox(AppTitle(), text, type);
}

void AfxQuietMessage(LPCSTR text) { afx_backend::ShowQuietMessage(AppTitle(), text); }

void AfxShowText(LPCSTR text) { afx_backend::ShowText(text); }

CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int priority, UINT stackSize, DWORD createFlags,
                           void* /*security*/)
{
    switch (g_threadStartFault) {
    case afx_testing::ThreadStartFault::Throw:
        throw CException();
    case afx_testing::ThreadStartFault::ReturnNull:
        return nullptr;
    case afx_testing::ThreadStartFault::None:
        break;
    }
    return afx_backend::BeginThread(proc, param, priority, stackSize, createFlags);
}

int AfxWinMain(LPSTR commandLine)
{
    CWinApp* app = AfxGetApp();
    if (!app) return 0;
    app->m_lpCmdLine = commandLine;
    if (app->InitInstance()) return app->Run();
    return app->ExitInstance();
}

BOOL CFrameWnd::PreCreateWindow(CREATESTRUCT& /*cs*/) { return TRUE; }

void CFrameWnd::PostNcDestroy() { delete this; }

BOOL CWnd::OnWndMsg(UINT message, WPARAM /*wParam*/, LPARAM /*lParam*/, LRESULT* result)
{
    if (message != WM_CLOSE) return FALSE;
    OnClose();
    *result = 0;
    return TRUE;
}

void CWnd::OnClose() { DestroyWindow(); }
