/*
 * Runs the real main frame in the application's message loop with small worker procedures, and
 * checks when the loop ends, what a close does and how often the frame is deleted. The first poll
 * message starts the worker and later ones look for its end, so a test fixes the order of events
 * through the messages it posts. Frame and worker run on different threads and report through the
 * atomics below, which are read once the loop has returned.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/main_frame.h"
#include "app/update_app.h"
#include "platform/sys.h"
#include "test_support.h"
#include "tests/support/afx_testing.h"

namespace {

std::atomic<int> g_polls{0};
std::atomic<int> g_closes{0};
// Frames alive now, not frames made. It must be back at 0 when the loop has ended, and SetUp does
// not reset it, so a frame left behind also shows in later tests.
std::atomic<int> g_frames{0};
std::atomic<bool> g_workerReturned{false};
std::atomic<HWND> g_window{nullptr};
std::atomic<bool> g_waitForWorkerAtSecondPoll{false};

// Counts what reaches the frame; the frame itself is the real one.
class ObservedFrame : public CMainFrame {
public:
    explicit ObservedFrame(AFX_THREADPROC worker) : CMainFrame(worker) { ++g_frames; }
    ~ObservedFrame() override { --g_frames; }

protected:
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override
    {
        // The order of the conditions matters: the count goes up for poll messages alone, and the
        // flag is looked at only on the second.
        if (message == WM_POLL_WORKER && ++g_polls == 2 && g_waitForWorkerAtSecondPoll) {
            // Held until the worker's thread has ended, not only its
            // procedure: on a loaded machine the exit may come a while after.
            CWinThread* worker = afx_testing::LastStartedThread();
            EXPECT_EQ(sys::WaitForSingleObject(worker->m_hThread, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
        }
        return CMainFrame::OnWndMsg(message, wParam, lParam, result);
    }
    void OnClose() override
    {
        ++g_closes;
        CMainFrame::OnClose();
    }
};

std::atomic<int> g_deletions{0};

// Refuses its window's creation after the window's first messages, as a
// failure inside CreateWindowEx does.
class FrameRefusingCreation : public CMainFrame {
public:
    ~FrameRefusingCreation() override { ++g_deletions; }

protected:
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override
    {
        // A result of -1 for WM_CREATE makes CreateWindowEx destroy the window and return null;
        // TRUE marks the message as handled, so the frame's own code does not see it.
        if (message != WM_CREATE) return CMainFrame::OnWndMsg(message, wParam, lParam, result);
        *result = -1;
        return TRUE;
    }
};

UINT QuickWorker(LPVOID)
{
    g_workerReturned = true;
    return 0;
}

// Asks the frame to close, then works on for a while.
UINT WorkerThatIsAskedToClose(LPVOID)
{
    sys::PostMessageA(g_window, WM_CLOSE, 0, 0);
    // Waits until the close has reached the frame, with a limit so that a lost message fails the
    // test and does not hang it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (g_closes == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    // Time for a loop that wrongly obeyed the close to end first, which the test would see as
    // g_workerReturned still false.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    g_workerReturned = true;
    return 0;
}

UINT WorkerOfHalfASecond(LPVOID)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    g_workerReturned = true;
    return 0;
}

class MainFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_polls = 0;
        g_closes = 0;
        g_workerReturned = false;
        g_waitForWorkerAtSecondPoll = false;
    }
    void TearDown() override { afx_testing::SetThreadStartFault(afx_testing::ThreadStartFault::None); }

    // Start-up's part: load, show, post the first poll; then the loop.
    void RunFrame(AFX_THREADPROC worker)
    {
        ObservedFrame* frame = new ObservedFrame(worker);
        ASSERT_TRUE(theApp.StartMainFrame(frame));
        // Set before the loop runs. The worker starts at the first poll, inside the loop, so it
        // finds the handle in place.
        g_window = frame->GetSafeHwnd();
        theApp.Run();
    }
};

TEST_F(MainFrameTest, AWorkerEndedBeforeTheFirstRepollEndsTheFrameThere)
{
    // Makes the count exact: the first poll starts the worker, and the second is held until the
    // thread is gone, so no third is needed.
    g_waitForWorkerAtSecondPoll = true;
    RunFrame(QuickWorker);
    EXPECT_TRUE(g_workerReturned);
    EXPECT_EQ(g_polls, 2);
    EXPECT_EQ(g_frames, 0);
    EXPECT_EQ(theApp.m_pMainWnd, nullptr);
}

TEST_F(MainFrameTest, AFailedThreadStartDestroysTheWindowAtTheFirstPoll)
{
    for (auto fault : {afx_testing::ThreadStartFault::Throw, afx_testing::ThreadStartFault::ReturnNull}) {
        // The framework calls this once per test; the second fault needs the counters cleared
        // again.
        SetUp();
        afx_testing::SetThreadStartFault(fault);
        test::MessageCapture capture;
        RunFrame(QuickWorker);
        EXPECT_FALSE(g_workerReturned);
        EXPECT_EQ(g_polls, 1);
        EXPECT_EQ(g_frames, 0);
        EXPECT_TRUE(capture.Messages().empty());
    }
}

TEST_F(MainFrameTest, CloseIsRefusedWhileTheWorkerRuns)
{
    RunFrame(WorkerThatIsAskedToClose);
    EXPECT_EQ(g_closes, 1);
    EXPECT_TRUE(g_workerReturned) << "the loop ended before the worker";
    EXPECT_EQ(g_frames, 0);
}

TEST_F(MainFrameTest, TheMainThreadSleepsBetweenPollsWhileTheWorkerRuns)
{
    RunFrame(WorkerOfHalfASecond);
    EXPECT_TRUE(g_workerReturned);
    EXPECT_EQ(g_frames, 0);
    // A poll that posts the next at once is handled hundreds of thousands
    // of times in half a second.
    EXPECT_LT(g_polls, 50);
}

TEST_F(MainFrameTest, CloseBeforeTheWorkerStartsEndsWithoutStartingIt)
{
    ObservedFrame* frame = new ObservedFrame(QuickWorker);
    // StartMainFrame's steps are done by hand, because it would post the first poll itself. Here
    // the close must be in the queue ahead of the poll, which then finds no window.
    theApp.m_pMainWnd = frame;
    ASSERT_TRUE(frame->LoadFrame(IDR_MAINFRAME, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE));
    sys::PostMessageA(frame->GetSafeHwnd(), WM_CLOSE, 0, 0);
    sys::PostMessageA(frame->GetSafeHwnd(), WM_POLL_WORKER, 0, 0);
    theApp.Run();
    EXPECT_EQ(g_closes, 1);
    EXPECT_EQ(g_polls, 0);
    EXPECT_FALSE(g_workerReturned);
    EXPECT_EQ(g_frames, 0);
}

TEST_F(MainFrameTest, AFrameWhoseWindowCannotBeMadeIsDeletedOnce)
{
    g_deletions = 0;
    // A frame window that fails in creation deletes its own object when the window goes, so the
    // caller must not delete it a second time.
    EXPECT_FALSE(theApp.StartMainFrame(new FrameRefusingCreation));
    EXPECT_EQ(g_deletions, 1);
    EXPECT_EQ(theApp.m_pMainWnd, nullptr);
}

}  // namespace
