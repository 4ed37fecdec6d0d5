// The framework's window, message loop, thread and message box parts over
// USER32 and KERNEL32, reached through win32_ui.h and win32_thread.h.
#include <memory>

#include "platform/afx.h"
#include "platform/afx_backend.h"
#include "platform/win32/win32_thread.h"
#include "platform/win32/win32_ui.h"

namespace {

// The window whose creation is under way: if it dies in it, its object
// stays LoadFrame's caller's. Windows are made on the main thread only.
CWnd* g_creating = nullptr;

BOOL DeliverMessage(void* owner, HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    CWnd* wnd = static_cast<CWnd*>(owner);
    // Messages of creation arrive before CreateWindowExA returns.
    if (!wnd->m_hWnd) wnd->m_hWnd = window;
    return wnd->OnWndMsg(message, wParam, lParam, result);
}

// The window is gone: the object lets go of it, the loop ends with the
// main window, and a frame deletes itself, unless the window died while
// it was being made.
void DeliverDestroyed(void* owner)
{
    CWnd* wnd = static_cast<CWnd*>(owner);
    wnd->m_hWnd = nullptr;
    if (wnd == g_creating) return;
    CWinApp* app = AfxGetApp();
    if (app && app->m_pMainWnd == wnd) {
        app->m_pMainWnd = nullptr;
        win32_ui::PostQuit();
    }
    wnd->PostNcDestroy();
}

CString FirstField(const CString& text)
{
    int newline = text.Find('\n');
    return newline < 0 ? text : text.Left(newline);
}

struct ThreadStart {
    AFX_THREADPROC proc;
    LPVOID param;
    CWinThread* object;
};

unsigned __stdcall RunThread(void* argument)
{
    ThreadStart start = *static_cast<ThreadStart*>(argument);
    delete static_cast<ThreadStart*>(argument);
    UINT exitCode = start.proc(start.param);
    if (start.object->m_bAutoDelete) delete start.object;
    return exitCode;
}

}  // namespace

// A window still alive when its object goes is destroyed without it.
CWnd::~CWnd()
{
    if (!m_hWnd) return;
    win32_ui::DetachOwner(m_hWnd);
    win32_ui::DestroyWindow(m_hWnd);
}

BOOL CWnd::ShowWindow(int showCommand) { return win32_ui::ShowWindow(m_hWnd, showCommand); }

BOOL CWnd::DestroyWindow()
{
    if (!m_hWnd) return FALSE;
    return win32_ui::DestroyWindow(m_hWnd);
}

BOOL CFrameWnd::LoadFrame(UINT resourceId, DWORD style, CWnd* /*parent*/, void* /*context*/)
{
    CString title = FirstField(AfxLoadString(resourceId));
    CREATESTRUCT cs;
    cs.lpszName = title;
    cs.style = static_cast<LONG>(style);
    if (!PreCreateWindow(cs)) return FALSE;
    win32_ui::SetHooks(DeliverMessage, DeliverDestroyed);
    // The class library's own bit is no window style.
    DWORD windowStyle = static_cast<DWORD>(cs.style) & ~static_cast<DWORD>(FWS_ADDTOTITLE);
    g_creating = this;
    HWND window = win32_ui::CreateFrame(resourceId, cs.lpszName, windowStyle, cs.dwExStyle, this);
    g_creating = nullptr;
    return window != nullptr;
}

// As the class library's: without a main window there is nothing to run.
int CWinApp::Run()
{
    if (m_pMainWnd) win32_ui::RunMessageLoop();
    return ExitInstance();
}

CString AfxLoadString(UINT id) { return CString(win32_ui::LoadResourceString(id).c_str()); }

int afx_backend::ShowMessageBox(LPCSTR caption, LPCSTR text, UINT type)
{
    return win32_ui::ShowMessageBox(caption, text, type);
}

// A Windows program has no standard error of its own to write to.
void afx_backend::ShowQuietMessage(LPCSTR, LPCSTR) {}

// A program without a console has no standard output to show a plan in.
BOOL afx_backend::PlanLinesShown() { return FALSE; }

void afx_backend::ShowPlanLine(LPCSTR) {}

void afx_backend::ShowText(LPCSTR, LPCSTR boxText) { AfxMessageBox(boxText, 0x40); }  // MB_ICONINFORMATION

void afx_backend::ShowStartHint(LPCSTR) {}

// The thread always starts suspended, so that m_hThread is set before it
// runs; CREATE_SUSPENDED leaves the resume to the caller.
CWinThread* afx_backend::BeginThread(AFX_THREADPROC proc, LPVOID param, int priority, UINT stackSize,
                                     DWORD createFlags)
{
    std::unique_ptr<CWinThread> object(new CWinThread);
    std::unique_ptr<ThreadStart> start(new ThreadStart{proc, param, object.get()});
    HANDLE thread = win32_thread::StartSuspended(RunThread, start.get(), stackSize, priority);
    if (!thread) throw CException();
    start.release();  // the thread's now
    object->m_hThread = thread;
    if (!(createFlags & CREATE_SUSPENDED)) win32_thread::Resume(thread);
    return object.release();
}

CWinThread::~CWinThread()
{
    if (m_hThread) win32_thread::Close(m_hThread);
}

BOOL sys::PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return win32_ui::PostToWindow(window, message, wParam, lParam);
}

DWORD sys::ResumeThread(HANDLE thread) { return win32_thread::Resume(thread); }

DWORD sys::WaitForSingleObject(HANDLE handle, DWORD milliseconds) { return win32_thread::Wait(handle, milliseconds); }

DWORD sys::MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                                     DWORD wakeMask)
{
    return win32_ui::WaitForObjectsOrInput(count, handles, waitAll, milliseconds, wakeMask);
}
