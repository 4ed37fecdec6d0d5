// The main window: minimised, empty, and the supervisor of the worker
// thread, which it polls through WM_POLL_WORKER. Between polls it sleeps
// until the worker ends or a message arrives; it never waits on the
// worker alone.
#pragma once

#include "platform/afx.h"
#include "res/strings.h"

// Posted, never sent, and only to the frame's own window.
constexpr UINT WM_POLL_WORKER = WM_USER + 1;

#include "engine/post_update.h"

class CMainFrame : public CFrameWnd {
public:
    // The worker procedure is RunPostUpdate but for tests of the frame.
    // onTick, when given, is called on each poll while the worker runs, at
    // least ten times a second.
    explicit CMainFrame(AFX_THREADPROC worker = RunPostUpdate, void (*onTick)() = nullptr);
    ~CMainFrame() override;

    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    LRESULT OnPollWorker(WPARAM wParam, LPARAM lParam);

protected:
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    // Refused while the worker runs, so the update is never cut midway; a
    // worker still waiting for the run's locks is told to stop waiting.
    void OnClose() override;

private:
    void StartWorker();

    BOOL m_bFirstPoll;
    CWinThread* m_pWorkerThread;
    AFX_THREADPROC m_pfnWorker;
    void (*m_pfnTick)();
};
