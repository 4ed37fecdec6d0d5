/*
 * Keeps the one current application object and routes the framework's calls. A message box goes
 * through the application's DoMessageBox, which a subclass may override, then the gate; thread
 * starts go to the gate too, and the other texts straight to the backend. The application must be
 * constructed before AfxWinMain runs, which otherwise returns 0.
 */
#include "afx.h"

#include "afx_backend.h"
#include "afx_gate.h"
#include "res/strings.h"

namespace {

AFX_MODULE_STATE g_moduleState;
CString g_appTitle;

}  // namespace

AFX_MODULE_STATE* AfxGetModuleState() { return &g_moduleState; }

CWinApp* AfxGetApp() { return g_moduleState.m_pCurrentWinApp; }

CWinApp::CWinApp(LPCSTR appName) : m_pszAppName(appName)
{
    g_moduleState.m_pCurrentWinApp = this;
}

CWinApp::~CWinApp()
{
    // Destroying an older object must not unregister one constructed after it.
    if (g_moduleState.m_pCurrentWinApp == this) g_moduleState.m_pCurrentWinApp = nullptr;
}

namespace {

LPCSTR AppTitle()
{
    CWinApp* app = AfxGetApp();
    // Loaded at first use and kept; an empty result is looked up again at the next call.
    if (g_appTitle.IsEmpty()) g_appTitle = AfxLoadString(IDS_APP_TITLE);
    return app && app->m_pszAppName ? app->m_pszAppName : static_cast<LPCSTR>(g_appTitle);
}

}  // namespace

int CWinApp::DoMessageBox(LPCSTR text, UINT type, UINT /*helpContext*/)
{
    return afx_gate::ShowMessageBox(AppTitle(), text, type);
}

int AfxMessageBox(LPCSTR text, UINT type, UINT helpContext)
{
    CWinApp* app = AfxGetApp();
    if (app) return app->DoMessageBox(text, type, helpContext);
    return afx_gate::ShowMessageBox(AppTitle(), text, type);
}

void AfxQuietMessage(LPCSTR text) { afx_backend::ShowQuietMessage(AppTitle(), text); }

void AfxShowText(LPCSTR consoleText, LPCSTR boxText) { afx_backend::ShowText(consoleText, boxText); }

void AfxShowStartHint(LPCSTR consoleText) { afx_backend::ShowStartHint(consoleText); }

BOOL AfxPlanLinesShown() { return afx_backend::PlanLinesShown(); }

void AfxShowPlanLine(LPCSTR line) { afx_backend::ShowPlanLine(line); }

CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int priority, UINT stackSize, DWORD createFlags,
                           void* /*security*/)
{
    return afx_gate::BeginThread(proc, param, priority, stackSize, createFlags);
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

// The frame must therefore come from new, and nothing may touch it afterwards.
void CFrameWnd::PostNcDestroy() { delete this; }

BOOL CWnd::OnWndMsg(UINT message, WPARAM /*wParam*/, LPARAM /*lParam*/, LRESULT* result)
{
    if (message != WM_CLOSE) return FALSE;
    // This may delete the object, so only the caller's result is touched afterwards.
    OnClose();
    *result = 0;
    return TRUE;
}

void CWnd::OnClose() { DestroyWindow(); }
