// The Win32 backend's worker threads over _beginthreadex.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/afx.h"

namespace {

std::atomic<int> g_runs{0};
std::atomic<LPVOID> g_param{nullptr};

UINT CountRun(LPVOID param)
{
    g_param = param;
    ++g_runs;
    return 7;
}

bool WaitForRuns(int runs)
{
    // Polls the counter because a thread that deletes itself leaves no handle to wait on; the
    // deadline turns a thread that never runs into a failure instead of a hang.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (g_runs < runs && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    return g_runs >= runs;
}

TEST(Win32Thread, ASuspendedThreadRunsOnlyAfterResume)
{
    g_runs = 0;
    int marker = 0;
    CWinThread* thread = AfxBeginThread(CountRun, &marker, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    ASSERT_NE(thread, nullptr);
    ASSERT_NE(thread->m_hThread, nullptr);
    // Set while the thread is still suspended; otherwise its end would delete the object and close
    // the handle that the lines below go on using.
    thread->m_bAutoDelete = FALSE;
    // Gives a thread started by mistake the time to show itself in g_runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(g_runs, 0);
    EXPECT_EQ(sys::WaitForSingleObject(thread->m_hThread, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    EXPECT_EQ(sys::ResumeThread(thread->m_hThread), 1u) << "the previous suspend count";
    EXPECT_EQ(sys::WaitForSingleObject(thread->m_hThread, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(g_runs, 1);
    EXPECT_EQ(g_param, &marker);
    // Still signalled: the object and its handle outlive the thread.
    EXPECT_EQ(sys::WaitForSingleObject(thread->m_hThread, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    delete thread;
}

TEST(Win32Thread, WithoutTheSuspendFlagTheThreadRunsAndDeletesItself)
{
    g_runs = 0;
    // The pointers are only compared with null, since each object may be gone already.
    for (int i = 0; i < 20; ++i) ASSERT_NE(AfxBeginThread(CountRun, nullptr), nullptr);
    EXPECT_TRUE(WaitForRuns(20));
}

}  // namespace

#endif  // _WIN32
