// One run at a time on a Windows directory. The names hold "Scenario" so
// that, under Wine, they never run beside another scenario's run.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <new>
#include <thread>

#include "platform/sys.h"
#include "scenario.h"

namespace {

using namespace std::chrono_literals;

// A run that starts while another holds the lock does nothing until the
// lock is given back, then does all its work.
TEST(RunLockScenario, ASecondRunWaitsForTheFirstAndThenRuns)
{
    test::Scenario scenario;
    std::string name = scenario.Own("waited.txt");
    scenario.Update("Win/" + name, "copied");
    std::string copied = scenario.windowsDir + "/" + name;

    std::future<unsigned> second;
    {
        sys::RunLock first;
        second = std::async(std::launch::async, [&] { return scenario.Run(); });
        EXPECT_EQ(second.wait_for(500ms), std::future_status::timeout);
        EXPECT_FALSE(test::Exists(copied)) << "the second run worked while the first held the lock";
    }
    ASSERT_EQ(second.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(second.get(), 1u);
    EXPECT_EQ(test::ReadFile(copied), "copied");
}

TEST(RunLockScenario, ALockIsTakenAgainOnceGivenBack)
{
    test::Scenario scenario;
    for (int round = 0; round < 3; ++round) {
        auto taken = std::async(std::launch::async, [] {
            sys::RunLock lock;
            return true;
        });
        ASSERT_EQ(taken.wait_for(30s), std::future_status::ready) << "round " << round;
    }
}

#ifdef _WIN32
// A holder that ends without giving the lock back (a killed run) leaves
// the mutex abandoned; the waiter owns it then.
TEST(RunLockScenario, ALockWhoseHolderEndedWithoutReleasingIsTaken)
{
    test::Scenario scenario;
    alignas(sys::RunLock) static unsigned char storage[sizeof(sys::RunLock)];
    std::thread([] { new (storage) sys::RunLock; }).join();
    auto taken = std::async(std::launch::async, [] {
        sys::RunLock lock;
        return true;
    });
    EXPECT_EQ(taken.wait_for(30s), std::future_status::ready);
}
#endif

}  // namespace
