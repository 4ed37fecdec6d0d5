#include "main_frame.h"

#include "engine/rollback.h"
#include "engine/run_locks.h"

namespace {

// Bounds the wait of a poll should a wake-up be missed.
constexpr DWORD kPollTickMs = 100;

}  // namespace

CMainFrame::CMainFrame(AFX_THREADPROC worker, void (*onTick)())
    : m_bFirstPoll(TRUE), m_pWorkerThread(nullptr), m_pfnWorker(worker), m_pfnTick(onTick)
{
}

// The thread object is deleted by the last poll, not here.
CMainFrame::~CMainFrame() = default;

BOOL CMainFrame::PreCreateWindow(CREATESTRUCT& cs)
{
    cs.style &= ~FWS_ADDTOTITLE;
    return CFrameWnd::PreCreateWindow(cs);
}

BOOL CMainFrame::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (message == WM_POLL_WORKER) {
        *result = OnPollWorker(wParam, lParam);
        return TRUE;
    }
    return CFrameWnd::OnWndMsg(message, wParam, lParam, result);
}

void CMainFrame::OnClose()
{
    if (m_pWorkerThread) {
        // Refused, but a run still waiting for its locks ends the wait,
        // and one under /ROLLBACK stops and undoes what it did.
        StopWaitingForLocks();
        journal::AskToStop();
        return;
    }
    CFrameWnd::OnClose();
}

LRESULT CMainFrame::OnPollWorker(WPARAM, LPARAM)
{
    if (m_bFirstPoll) {
        StartWorker();
        return 0;
    }
    if (sys::WaitForSingleObject(m_pWorkerThread->m_hThread, 0) == WAIT_OBJECT_0) {
        delete m_pWorkerThread;
        m_pWorkerThread = nullptr;
        DestroyWindow();  // deletes this frame
        return 0;
    }
    // Sleep until the worker ends, a message arrives or a tick passes; the
    // next poll's test decides.
    sys::MsgWaitForMultipleObjects(1, &m_pWorkerThread->m_hThread, FALSE, kPollTickMs, QS_ALLINPUT);
    if (m_pfnTick) m_pfnTick();
    sys::PostMessageA(m_hWnd, WM_POLL_WORKER, 0, 0);
    return 0;
}

void CMainFrame::StartWorker()
{
    m_bFirstPoll = FALSE;
    CWinThread* thread = nullptr;
    try {
        thread = AfxBeginThread(m_pfnWorker, reinterpret_cast<LPVOID>(1), THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED,
                                nullptr);
    } catch (const CException&) {
        thread = nullptr;
    }
    if (!thread) {
        DestroyWindow();  // deletes this frame
        return;
    }
    m_pWorkerThread = thread;
    m_pWorkerThread->m_bAutoDelete = FALSE;
    sys::ResumeThread(m_pWorkerThread->m_hThread);
    sys::PostMessageA(m_hWnd, WM_POLL_WORKER, 0, 0);
}
