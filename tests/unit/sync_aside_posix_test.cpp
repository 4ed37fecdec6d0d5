// A sync run on a thread of its own still tells its caller what the sync
// itself told: callers read errno (a folder that cannot be synced gives
// EINVAL, which the journal allows).
#ifndef _WIN32
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <thread>

#include "../faults/faults.h"
#include "platform/posix/sync_aside.h"
#include "test_support.h"

namespace {

enum class Target { file, folder, pipe, closed };

struct Case {
    const char* name;
    Target target;
    int result;
    int error;
};

void PrintTo(const Case& sync, std::ostream* out) { *out << sync.name; }

class SyncAsidePosix : public ::testing::TestWithParam<Case> {
protected:
    test::TempDir dir;
    int fds[2] = {-1, -1};
    void TearDown() override
    {
        for (int fd : fds)
            if (fd >= 0) close(fd);
    }
    int Open(Target target)
    {
        switch (target) {
        case Target::file: return fds[0] = open((dir / "f").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        case Target::folder: return fds[0] = open(dir.Text().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        case Target::pipe: return pipe(fds) == 0 ? fds[1] : -1;
        case Target::closed: return 1000;
        }
        return -1;
    }
};

TEST_P(SyncAsidePosix, GivesTheResultAndErrorOfTheSync)
{
    int fd = Open(GetParam().target);
    if (GetParam().target != Target::closed) {
        ASSERT_GE(fd, 0);
    }
    for (posix::Sync what : {posix::Sync::data, posix::Sync::all}) {
        errno = ENOSPC;  // what the caller's errno held before
        int result = posix::SyncAside(fd, what);
        EXPECT_EQ(result, GetParam().result);
        if (GetParam().result != 0) {
            EXPECT_EQ(errno, GetParam().error);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, SyncAsidePosix,
                         ::testing::Values(Case{"file", Target::file, 0, 0}, Case{"folder", Target::folder, 0, 0},
                                           Case{"pipe", Target::pipe, -1, EINVAL},
                                           Case{"closed", Target::closed, -1, EBADF}),
                         [](const auto& info) { return std::string(info.param.name); });

// The caller's thread does not itself sleep on the disk.
TEST(SyncAsidePosixThread, SyncsOnAnotherThread)
{
    test::TempDir dir;
    int fd = open((dir / "f").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    std::thread::id syncedOn;
    faults::WatchChanges(nullptr, [&](int) { syncedOn = std::this_thread::get_id(); });
    EXPECT_EQ(posix::SyncAside(fd, posix::Sync::data), 0);
    faults::WatchChanges(nullptr, nullptr);
    close(fd);
    EXPECT_NE(syncedOn, std::thread::id());
    EXPECT_NE(syncedOn, std::this_thread::get_id());
}

}  // namespace
#endif
