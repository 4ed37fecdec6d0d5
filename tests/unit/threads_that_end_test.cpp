// Copies on threads of the C++ runtime that end straight after: no call
// leaves anything with its thread for a later call, and what a thread keeps
// for its own later calls (the reason and path of its last failure) needs
// no destructor. Under Wine, thread-locals with destructors (a source held
// open for the next open, a look at a target, the texts of a failure) were
// destroyed after the thread's storage had gone, and such a thread crashed
// as it ended.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/copy_file.h"
#include "engine/report.h"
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
    std::mutex failing;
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
                // A failure whose reason and full path stay with the thread
                // as it ends, longer than a string holds without the heap.
                // (Messages are shown from one thread at a time.)
                std::lock_guard<std::mutex> one(failing);
                report::SourceFolder folder(dir.Text().c_str());
                CopyOneFile("missing.txt", target.c_str());
            });
        }
        for (std::thread& thread : threads) thread.join();
    }
    EXPECT_EQ(test::ReadFile(dir / "b7.txt"), "plain");
    EXPECT_EQ(test::ReadFile(plain), "plain");
    std::vector<std::string> messages = capture.Messages();
    EXPECT_EQ(messages.size(), 200u * 8) << "one message box for each missing source";
    for (const std::string& message : messages)
        ASSERT_EQ(message.find("Could not open source file missing.txt"), 0u) << message;
}

}  // namespace
