// Copies on threads of the C++ runtime that end straight after: no call
// leaves anything with its thread for a later call. Under Wine, state kept
// between calls in thread-locals (a source held open for the next open, a
// look at a target) was destroyed after the thread's storage had gone, and
// such a thread crashed now and then as it ended.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/copy_file.h"
#include "platform/sys.h"
#include "test_support.h"

namespace {

TEST(ThreadsThatEnd, CopyAndEndWithoutTrippingOverEachCallsLeftovers)
{
    test::TempDir dir;
    test::MessageCapture capture;
    std::string compressed = dir / "a.tx_";
    std::string plain = dir / "b.txt";
    test::WriteFile(compressed, test::Szdd("expanded"));
    test::WriteFile(plain, "plain");
    for (int round = 0; round < 200; ++round) {
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&, t] {
                // The name a file kept would land under, with no copy after
                // it; a file that is its own target; a copy. (LZ32 expands
                // on one thread at a time, so the copies are plain.)
                std::string name = compressed;
                char expanded[300];
                sys::GetExpandedNameA(&name[0], expanded);
                CopyOneFile(plain.c_str(), plain.c_str());
                std::string target = dir / ("b" + std::to_string(t) + ".txt");
                CopyOneFile(plain.c_str(), target.c_str());
            });
        }
        for (std::thread& thread : threads) thread.join();
    }
    EXPECT_EQ(test::ReadFile(dir / "b7.txt"), "plain");
    EXPECT_EQ(test::ReadFile(plain), "plain");
    EXPECT_EQ(capture.Messages(), std::vector<std::string>{}) << "message boxes shown";
}

}  // namespace
