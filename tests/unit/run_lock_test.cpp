// The run's locks: the installation directory and both Windows directories,
// one run at a time on each. The names hold "Scenario" so that, under Wine,
// they never run beside another scenario's run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "engine/paths.h"
#include "engine/post_update.h"
#include "engine/run_locks.h"
#include "platform/afx.h"
#include "platform/files.h"
#include "platform/run_lock.h"
#include "platform/sys.h"
#include "scenario.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::atomic<unsigned> g_result{0};

UINT RunAndKeepResult(LPVOID keepSettings)
{
    g_result = RunPostUpdate(keepSettings);
    return g_result;
}

// A run that starts while another holds a lock it needs does nothing until
// the lock is given back, then does all its work: for each of the three
// directories, the other two unshared. The run is the program's worker, on
// a thread started as the program starts it (under Wine a thread of the C++
// runtime's own, ending, can trip over the copy's thread-local state).
TEST(RunLockScenario, ASecondRunWaitsForEachSharedDirectoryAndThenRuns)
{
    for (int shared = 0; shared < 3; ++shared) {
        SCOPED_TRACE(shared);
        test::Scenario scenario;
        test::MessageCapture messages;
        SetLockWait(600);
        std::string name = scenario.Own("waited.txt");
        scenario.Update("Win/" + name, "copied");
        std::string copied = scenario.windowsDir + "/" + name;
        std::string directory = shared == 0   ? scenario.install
                                : shared == 1 ? scenario.windowsDir
                                              : scenario.windowsSystem;
        std::filesystem::path start = std::filesystem::current_path();
        SetUpdateDirectories(scenario.update.c_str(), scenario.install.c_str());
        g_result = 0;
        CWinThread* second = nullptr;
        {
            CRunLocks first;
            ASSERT_EQ(first.Take({directory.c_str()}), LockResult::Taken);
            second = AfxBeginThread(RunAndKeepResult, reinterpret_cast<LPVOID>(1), THREAD_PRIORITY_NORMAL, 0,
                                    CREATE_SUSPENDED);
            ASSERT_NE(second, nullptr);
            second->m_bAutoDelete = FALSE;
            sys::ResumeThread(second->m_hThread);
            EXPECT_EQ(sys::WaitForSingleObject(second->m_hThread, 500), static_cast<DWORD>(WAIT_TIMEOUT));
            EXPECT_FALSE(test::Exists(copied)) << "the second run worked while the first held the lock";
        }
        EXPECT_EQ(sys::WaitForSingleObject(second->m_hThread, 30000), static_cast<DWORD>(WAIT_OBJECT_0));
        delete second;
        sys::SetCurrentDirectoryA(start.string().c_str());
        SetUpdateDirectories("", "");
        EXPECT_EQ(g_result, 1u);
        EXPECT_EQ(test::ReadFile(copied), "copied");
        EXPECT_TRUE(messages.Messages().empty());
    }
}

// The limit holds for the whole set: a run that waited for one lock has no
// fresh limit for the next. 0 waits not at all; either way nothing is held
// after, and the run says so in one message and does nothing.
TEST(RunLockScenario, TheWaitLimitCoversTheWholeSetAndEndsTheRun)
{
    test::TempDir first;
    test::TempDir second;
    for (DWORD seconds : {0u, 1u}) {
        SCOPED_TRACE(seconds);
        test::MessageCapture messages;
        SetLockWait(seconds);
        CRunLocks holderOfFirst;
        ASSERT_EQ(holderOfFirst.Take({first.Text().c_str()}), LockResult::Taken);
        CRunLocks holderOfSecond;
        ASSERT_EQ(holderOfSecond.Take({second.Text().c_str()}), LockResult::Taken);
        Clock::time_point start = Clock::now();
        LockResult result = std::async(std::launch::async, [&] {
                                CRunLocks run;
                                return run.Take({first.Text().c_str(), second.Text().c_str()});
                            }).get();
        double took = std::chrono::duration<double>(Clock::now() - start).count();
        EXPECT_EQ(result, LockResult::TimedOut);
        EXPECT_GE(took, seconds * 1.0);
        EXPECT_LT(took, seconds + 0.9) << "a limit of its own for each lock";
        ASSERT_EQ(messages.Messages().size(), 1u);
        EXPECT_NE(messages.Messages()[0].find("Another run of Wendrake is updating"), std::string::npos);
    }
    SetLockWait(0);
    CRunLocks after;
    EXPECT_EQ(after.Take({first.Text().c_str(), second.Text().c_str()}), LockResult::Taken)
        << "a lock held after its holder ended";
    SetLockWait(600);
}

// Two runs that name the same directories in the opposite order never hold
// one each while waiting for the other.
TEST(RunLockScenario, RunsTakingOneSetInAnyOrderNeverDeadlock)
{
    test::TempDir a;
    test::TempDir b;
    test::TempDir c;
    test::MessageCapture messages;
    // A deadlock would end in the wait's limit.
    SetLockWait(2);
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    auto run = [&](std::vector<CString> directories) {
        for (int round = 0; round < 3000; ++round) {
            CRunLocks locks;
            if (locks.Take(directories) != LockResult::Taken) return false;
            if (++inside > 1) overlapped = true;
            --inside;
        }
        return true;
    };
    auto forward =
        std::async(std::launch::async, run, std::vector<CString>{a.Text().c_str(), b.Text().c_str(), c.Text().c_str()});
    auto backward =
        std::async(std::launch::async, run, std::vector<CString>{c.Text().c_str(), b.Text().c_str(), a.Text().c_str()});
    ASSERT_EQ(forward.wait_for(60s), std::future_status::ready) << "deadlocked";
    ASSERT_EQ(backward.wait_for(60s), std::future_status::ready) << "deadlocked";
    EXPECT_TRUE(forward.get());
    EXPECT_TRUE(backward.get());
    EXPECT_FALSE(overlapped);
    SetLockWait(600);
}

// A close asked for while the run waits ends the wait at once; asked for
// once the locks are held, it leaves the run alone, and it is forgotten
// when the locks are given back.
TEST(RunLockScenario, AStopEndsOnlyAWait)
{
    test::TempDir directory;
    SetLockWait(600);
    test::MessageCapture messages;
    {
        CRunLocks holder;
        ASSERT_EQ(holder.Take({directory.Text().c_str()}), LockResult::Taken);
        auto waiting = std::async(std::launch::async, [&] {
            CRunLocks run;
            return run.Take({directory.Text().c_str()});
        });
        EXPECT_EQ(waiting.wait_for(300ms), std::future_status::timeout);
        Clock::time_point asked = Clock::now();
        StopWaitingForLocks();
        ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
        EXPECT_EQ(waiting.get(), LockResult::Closed);
        EXPECT_LT(Clock::now() - asked, 1s);
        StopWaitingForLocks();  // a close while the holder works
    }
    CRunLocks next;
    EXPECT_EQ(next.Take({directory.Text().c_str()}), LockResult::Taken);
    EXPECT_TRUE(messages.Messages().empty());
}

TEST(RunLockScenario, ALockIsTakenAgainOnceGivenBack)
{
    test::TempDir directory;
    test::MessageCapture messages;
    SetLockWait(0);
    for (int round = 0; round < 3; ++round) {
        auto taken = std::async(std::launch::async, [&] {
            CRunLocks lock;
            return lock.Take({directory.Text().c_str()});
        });
        ASSERT_EQ(taken.get(), LockResult::Taken) << "round " << round;
    }
    SetLockWait(600);
}

// A Windows directory that does not exist yet still has its lock. POSIX
// locks the directory itself, made first where its parent is there, else
// the nearest directory above it; Windows names a mutex by the path.
TEST(RunLockScenario, AMissingDirectoryIsLockedAllTheSame)
{
    test::TempDir directory;
    test::MessageCapture messages;
    SetLockWait(0);
    std::string missing = directory / "windows";
    std::string deep = directory / "no/such/windows";
    CRunLocks holder;
    ASSERT_EQ(holder.Take({missing.c_str(), deep.c_str()}), LockResult::Taken);
#ifndef _WIN32
    EXPECT_TRUE(files::IsDirectory(missing.c_str()));
#endif
    EXPECT_FALSE(test::Exists(directory / "no"));
    auto other = std::async(std::launch::async, [&] {
        CRunLocks run;
        return std::make_pair(run.Take({missing.c_str()}), run.Take({directory.Text().c_str()}));
    });
    auto [sameDirectory, parent] = other.get();
    EXPECT_EQ(sameDirectory, LockResult::TimedOut);
#ifndef _WIN32
    EXPECT_EQ(parent, LockResult::TimedOut) << "the missing one's lock is its parent's";
#endif
    SetLockWait(600);
}

#ifndef _WIN32
// A directory that cannot be opened gives no lock: the run is told so and
// does not run without it. Root opens it all the same. One that is missing
// and cannot be made is no such directory.
TEST(RunLockScenario, ADirectoryThatCannotBeOpenedStopsTheRunUnlessRootOpensIt)
{
    test::TempDir directory;
    std::string closed = directory / "closed";
    std::filesystem::create_directory(closed);
    std::filesystem::permissions(closed, std::filesystem::perms::none);
    test::MessageCapture messages;
    SetLockWait(0);
    CRunLocks run;
    LockResult result = run.Take({directory.Text().c_str(), closed.c_str()});
    std::filesystem::permissions(closed, std::filesystem::perms::owner_all);
    if (geteuid() == 0) {
        EXPECT_EQ(result, LockResult::Taken);
        EXPECT_TRUE(messages.Messages().empty());
    } else {
        EXPECT_EQ(result, LockResult::Unavailable);
        EXPECT_EQ(messages.Messages(),
                  std::vector<std::string>{"Could not lock " + closed + " for this run; nothing was done"});
        CRunLocks other;
        EXPECT_EQ(other.Take({directory.Text().c_str()}), LockResult::Taken) << "a lock was kept";
    }
    // A missing directory that cannot be made is locked through its parent.
    std::string readOnly = directory / "read-only";
    std::filesystem::create_directory(readOnly);
    std::filesystem::permissions(readOnly, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    CRunLocks through;
    EXPECT_EQ(through.Take({(readOnly + "/windows").c_str()}), LockResult::Taken);
    std::filesystem::permissions(readOnly, std::filesystem::perms::owner_all);
    SetLockWait(600);
}
#endif

#ifdef _WIN32
// A holder that ends without giving the lock back (a killed run) leaves
// the mutex abandoned; the waiter owns it then.
TEST(RunLockScenario, ALockWhoseHolderEndedWithoutReleasingIsTaken)
{
    test::TempDir directory;
    test::MessageCapture messages;
    SetLockWait(30);
    std::thread([&] { (new locks::RunLock(directory.Text().c_str()))->Take(0); }).join();
    auto taken = std::async(std::launch::async, [&] {
        CRunLocks lock;
        return lock.Take({directory.Text().c_str()});
    });
    ASSERT_EQ(taken.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(taken.get(), LockResult::Taken);
    SetLockWait(600);
}
#endif

}  // namespace
