// Failures no file on disk can be made to show on demand, made by the
// test build's system calls: a compressed source whose read fails midway,
// and each step of a profile file's replacement. Each leaves the installed
// file as it was, no temporary file, and the system's reason.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/copy_file.h"
#include "platform/sys.h"
#include "test_support.h"
#include "../faults/faults.h"

namespace {

// The names in a directory.
std::set<std::string> Names(const test::TempDir& dir)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        names.insert(entry.path().filename().string());
    return names;
}

TEST(FailurePaths, AReadFailureOnACompressedSourceLeavesTheTarget)
{
    // More than the first block that the open reads, so that the expansion
    // reads again.
    std::string content;
    for (int i = 0; content.size() < 200000; ++i) content += std::to_string(i * 7919) + ' ';
    const struct {
        const char* what;
        long nth;
    } rows[] = {
        {"the read of the first block, at the open", 1},
        {"a read of the expansion", 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        test::TempDir dir;
        test::MessageCapture capture;
        test::WriteFile(dir / "source.tx_", test::Szdd(content, 't'));
        test::WriteFile(dir / "target.txt", "installed");
        faults::Arm(faults::Kind::read, row.nth);
        EXPECT_FALSE(CopyOneFile((dir / "source.tx_").c_str(), (dir / "target.txt").c_str()));
        EXPECT_GE(faults::Made(faults::Kind::read), row.nth);
        faults::Arm(faults::Kind::read, 0);
        EXPECT_EQ(sys::LastFailureReason(), std::strerror(EIO));
        EXPECT_EQ(capture.Messages(), std::vector<std::string>{"Could not read source file " + (dir / "source.tx_")});
        EXPECT_EQ(test::ReadFile(dir / "target.txt"), "installed");
        EXPECT_EQ(Names(dir), (std::set<std::string>{"source.tx_", "target.txt"}));
    }
}

TEST(FailurePaths, AProfileWhoseReplacementFailsIsLeftAsItWas)
{
    const struct {
        const char* what;
        faults::Kind kind;
        long nth;
        int error;
    } rows[] = {
        {"the file's directory cannot be opened", faults::Kind::open, 1, EACCES},
        {"the temporary file cannot be made", faults::Kind::open, 2, EACCES},
        {"the temporary file cannot be given the file's mode", faults::Kind::chmod, 1, EPERM},
        {"the temporary file cannot be renamed over the file", faults::Kind::rename, 1, EACCES},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        test::TempDir dir;
        std::string path = dir / "edit.ini";
        test::WriteFile(path, "[S]\r\nk=old\r\n");
        faults::Arm(row.kind, row.nth);
        EXPECT_FALSE(sys::WritePrivateProfileStringA("S", "k", "new", path.c_str()));
        EXPECT_EQ(faults::Made(row.kind), row.nth) << "the failing call was made";
        faults::Arm(row.kind, 0);
        EXPECT_EQ(sys::LastFailureReason(), std::strerror(row.error));
        EXPECT_EQ(test::ReadFile(path), "[S]\r\nk=old\r\n");
        EXPECT_EQ(Names(dir), std::set<std::string>{"edit.ini"});
    }
}

}  // namespace
#endif
