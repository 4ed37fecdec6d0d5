// The wait of the main thread between polls: it ends with the worker, with
// a message posted to the thread's window, or with its time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/afx.h"
#include "res/strings.h"

namespace {

std::atomic<bool> g_release{false};
std::atomic<HWND> g_target{nullptr};

UINT EndAfterAMoment(LPVOID)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return 0;
}

// Posts to g_target if set, then runs until released.
UINT PostThenHold(LPVOID)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (g_target) sys::PostMessageA(g_target, WM_USER + 7, 0, 0);
    while (!g_release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 0;
}

CWinThread* Start(AFX_THREADPROC proc)
{
    CWinThread* thread = AfxBeginThread(proc, nullptr, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    if (!thread) return nullptr;
    thread->m_bAutoDelete = FALSE;
    sys::ResumeThread(thread->m_hThread);
    return thread;
}

DWORD WaitOn(CWinThread* thread, DWORD milliseconds)
{
    return sys::MsgWaitForMultipleObjects(1, &thread->m_hThread, FALSE, milliseconds, QS_ALLINPUT);
}

TEST(WorkerWait, EndsWithTheTimeTheWorkersEndOrAPostedMessage)
{
    // Nothing happens: the time ends it.
    g_release = false;
    g_target = nullptr;
    CWinThread* held = Start(PostThenHold);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(WaitOn(held, 200), static_cast<DWORD>(WAIT_TIMEOUT));
    g_release = true;
    EXPECT_EQ(sys::WaitForSingleObject(held->m_hThread, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    delete held;

    // The worker ends while the wait runs.
    CWinThread* ending = Start(EndAfterAMoment);
    ASSERT_NE(ending, nullptr);
    EXPECT_EQ(WaitOn(ending, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(sys::WaitForSingleObject(ending->m_hThread, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    delete ending;

    // Another thread posts to this thread's window while the wait runs.
    CFrameWnd* frame = new CFrameWnd;
    ASSERT_TRUE(frame->LoadFrame(IDR_MAINFRAME, WS_OVERLAPPEDWINDOW));
    g_release = false;
    g_target = frame->GetSafeHwnd();
    CWinThread* poster = Start(PostThenHold);
    ASSERT_NE(poster, nullptr);
    EXPECT_EQ(WaitOn(poster, 10000), static_cast<DWORD>(WAIT_OBJECT_0 + 1));
    g_release = true;
    EXPECT_EQ(sys::WaitForSingleObject(poster->m_hThread, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    delete poster;
    frame->DestroyWindow();  // deletes the frame
}

}  // namespace
