// Worker threads on both backends: suspended start, resume, wait, and the
// object that deletes itself when its thread ends.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/afx.h"

namespace {

std::atomic<int> g_runs{0};
std::atomic<LPVOID> g_param{nullptr};
std::atomic<bool> g_released{false};

UINT CountRun(LPVOID param)
{
    g_param = param;
    ++g_runs;
    return 7;
}

// Runs only once the test has read what AfxBeginThread returned.
UINT CountRunWhenReleased(LPVOID param)
{
    while (!g_released) std::this_thread::yield();
    return CountRun(param);
}

template <typename Condition>
bool WaitFor(Condition condition)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    return condition();
}

bool WaitForRuns(int runs)
{
    return WaitFor([runs] { return g_runs >= runs; });
}

TEST(WorkerThread, ASuspendedThreadRunsOnlyAfterResume)
{
    g_runs = 0;
    int marker = 0;
    CWinThread* thread = AfxBeginThread(CountRun, &marker, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    ASSERT_NE(thread, nullptr);
    ASSERT_NE(thread->m_hThread, nullptr);
    thread->m_bAutoDelete = FALSE;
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

// The object is deleted, and its handle closed, by the thread's end: a
// closed handle can no longer be waited for (natively the tests also run
// under LeakSanitizer, each in a process of its own, which reports an
// object left behind).
TEST(WorkerThread, WithoutTheSuspendFlagTheThreadRunsAndDeletesItself)
{
    g_runs = 0;
    g_released = false;
    CWinThread* thread = AfxBeginThread(CountRunWhenReleased, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(thread->m_bAutoDelete);
    HANDLE handle = thread->m_hThread;
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(sys::WaitForSingleObject(handle, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "held until released";
    g_released = true;
    ASSERT_TRUE(WaitForRuns(1));
    EXPECT_TRUE(WaitFor([handle] { return sys::WaitForSingleObject(handle, 0) == WAIT_FAILED; }))
        << "the handle is closed";

    for (int i = 0; i < 20; ++i) ASSERT_NE(AfxBeginThread(CountRun, nullptr), nullptr);
    EXPECT_TRUE(WaitForRuns(21));
}

// A wait made while the thread ends and closes its handle finds the thread
// running or ended, or the handle closed; it never works on what the
// closing has freed (natively AddressSanitizer and ThreadSanitizer see it).
TEST(WorkerThread, AWaitWhileTheThreadClosesItsHandleIsAnsweredOrRefused)
{
    g_runs = 0;
    for (int i = 0; i < 300; ++i) {
        g_released = false;
        CWinThread* thread = AfxBeginThread(CountRunWhenReleased, nullptr);
        ASSERT_NE(thread, nullptr);
        HANDLE handle = thread->m_hThread;
        g_released = true;
        DWORD got = WAIT_TIMEOUT;
        EXPECT_TRUE(WaitFor([&] {
            got = sys::WaitForSingleObject(handle, 0);
            return got != WAIT_TIMEOUT && got != WAIT_OBJECT_0;
        }));
        ASSERT_EQ(got, static_cast<DWORD>(WAIT_FAILED));
    }
    EXPECT_TRUE(WaitForRuns(300));
}

}  // namespace
