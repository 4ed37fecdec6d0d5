// Failures no file on disk can be made to show on demand, made by the
// test build's system calls: a compressed source whose read or write fails
// midway, also when its expansion is written on a second thread, and each
// step of a profile file's replacement. Each leaves the installed
// file as it was, no temporary file, and the system's reason.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "../faults/faults.h"
#include "engine/copy_file.h"
#include "platform/failure.h"
#include "platform/posix/lz_posix.h"
#include "platform/sys.h"
#include "test_support.h"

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
        EXPECT_EQ(failure::LastReason(), std::strerror(EIO));
        EXPECT_EQ(capture.Messages(), std::vector<std::string>{"Could not read source file " + (dir / "source.tx_")});
        EXPECT_EQ(test::ReadFile(dir / "target.txt"), "installed");
        EXPECT_EQ(Names(dir), (std::set<std::string>{"source.tx_", "target.txt"}));
    }
}

// Text of about `size` bytes.
std::string Text(std::size_t size)
{
    std::string content;
    for (int i = 0; content.size() < size; ++i) content += std::to_string(i * 7919) + ' ';
    return content;
}

struct Outcome {
    BOOL copied;
    std::vector<std::string> messages;
    std::string reason;
    std::string target;
    std::set<std::string> names;
    long reads;  // the calls made
    long writes;
};

// CopyOneFile of `source` over an installed target.txt, with the faults
// armed as `arm` says; reports as "SOURCE" and "TARGET" the paths that
// messages name.
template <typename ArmFaults>
Outcome CopyOver(const std::string& source, ArmFaults arm)
{
    test::TempDir dir;
    test::MessageCapture capture;
    test::WriteFile(dir / "source.tx_", source);
    test::WriteFile(dir / "target.txt", "installed");
    arm();
    Outcome outcome;
    outcome.copied = CopyOneFile((dir / "source.tx_").c_str(), (dir / "target.txt").c_str());
    outcome.reads = faults::Made(faults::Kind::read);
    outcome.writes = faults::Made(faults::Kind::write);
    faults::Arm(faults::Kind::read, 0);
    outcome.reason = failure::LastReason();
    for (std::string message : capture.Messages()) {
        for (const auto& [path, name] : {std::pair{dir / "source.tx_", "SOURCE"}, {dir / "target.txt", "TARGET"}})
            if (std::size_t at = message.find(path); at != std::string::npos) message.replace(at, path.size(), name);
        outcome.messages.push_back(message);
    }
    outcome.target = test::ReadFile(dir / "target.txt");
    outcome.names = Names(dir);
    return outcome;
}

// A source large enough to have its expansion written on a second thread:
// a failed write or read, early, midway or last, ends the copy as it does
// on one thread, with the same message and reason, and the target as it was.
TEST(FailurePaths, AFailedWriteOrReadOfALargeExpansionLeavesTheTarget)
{
    std::string content = Text(3 * posix::kBackgroundWriteFrom / 2);
    std::string source = test::Szdd(content, 't');
    ASSERT_GE(source.size(), static_cast<std::size_t>(posix::kBackgroundWriteFrom));
    Outcome clean = CopyOver(source, [] { faults::Arm(faults::Kind::read, 0); });
    ASSERT_TRUE(clean.copied);
    EXPECT_EQ(clean.target, content);
    const long reads = clean.reads;
    const long writes = clean.writes;
    ASSERT_GT(writes, 8);
    const struct {
        faults::Kind kind;
        long nth;
    } rows[] = {
        {faults::Kind::write, 1}, {faults::Kind::write, 2}, {faults::Kind::write, writes / 2},
        {faults::Kind::write, writes}, {faults::Kind::read, 2}, {faults::Kind::read, reads / 2},
        {faults::Kind::read, reads},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(faults::Name(row.kind)) + " " + std::to_string(row.nth));
        bool write = row.kind == faults::Kind::write;
        const char* message = write ? "Could not write target file TARGET" : "Could not read source file SOURCE";
        Outcome failed = CopyOver(source, [&row] { faults::Arm(row.kind, row.nth); });
        EXPECT_FALSE(failed.copied);
        EXPECT_EQ(failed.messages, std::vector<std::string>{message});
        EXPECT_EQ(failed.reason, std::strerror(write ? ENOSPC : EIO));
        EXPECT_EQ(failed.target, "installed");
        EXPECT_EQ(failed.names, (std::set<std::string>{"source.tx_", "target.txt"}));
    }
}

// A write and a later read both failing: on one thread the copy stops at
// whichever of the two calls comes first. With the blocks written on a
// second thread, the decoder reads on while a block is written, and the
// outcome must still be the one-thread outcome.
TEST(FailurePaths, AWriteAndAReadFailingTogetherEndAsOnOneThread)
{
    // The same stream from its start: the small one is expanded on one
    // thread, the large one with its blocks written on a second.
    std::string large = test::Szdd(Text(3 * posix::kBackgroundWriteFrom / 2), 't');
    std::string small = test::Szdd(Text(posix::kBackgroundWriteFrom / 2), 't');
    ASSERT_LT(small.size(), static_cast<std::size_t>(posix::kBackgroundWriteFrom));
    std::set<std::string> seen;
    for (long write = 1; write <= 3; ++write) {
        for (long read = write; read <= write + 4; ++read) {
            SCOPED_TRACE("write " + std::to_string(write) + ", read " + std::to_string(read));
            auto arm = [&] { faults::Arm(faults::Kind::write, write, faults::Kind::read, read); };
            Outcome one = CopyOver(small, arm);
            Outcome two = CopyOver(large, arm);
            ASSERT_EQ(one.messages.size(), 1u);
            EXPECT_EQ(two.messages, one.messages);
            EXPECT_EQ(two.reason, one.reason);
            EXPECT_EQ(two.target, "installed");
            seen.insert(one.messages[0]);
        }
    }
    EXPECT_EQ(seen, (std::set<std::string>{"Could not write target file TARGET", "Could not read source file SOURCE"}))
        << "the table holds both orders";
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
        EXPECT_EQ(failure::LastReason(), std::strerror(row.error));
        EXPECT_EQ(test::ReadFile(path), "[S]\r\nk=old\r\n");
        EXPECT_EQ(Names(dir), std::set<std::string>{"edit.ini"});
    }
}

// Failures the copy goes on after: the target lands (or is left as it
// was) and the failure is a warning with its reason, no message.
TEST(FailurePaths, ATimeNotSetIsAWarningAndTheCopyLands)
{
    const struct {
        const char* source;
        std::string content;
    } rows[] = {
        {"source.txt", "plain text"},
        {"source.tx_", test::Szdd("plain text", 't')},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.source);
        test::TempDir dir;
        test::MessageCapture capture;
        test::WarningCapture warnings;
        test::WriteFile(dir / row.source, row.content);
        test::WriteFile(dir / "target.txt", "installed");
        faults::Arm(faults::Kind::time, 1);
        EXPECT_TRUE(CopyOneFile((dir / row.source).c_str(), (dir / "target.txt").c_str()));
        faults::Arm(faults::Kind::time, 0);
        EXPECT_EQ(test::ReadFile(dir / "target.txt"), "plain text");
        EXPECT_TRUE(capture.Messages().empty());
        EXPECT_EQ(warnings.told, std::vector<std::string>{"Could not set the last write time of " +
                                                          (dir / "target.txt") + ": " + std::strerror(EPERM)});
    }
}

TEST(FailurePaths, ATemporaryFileNotRemovedIsAWarning)
{
    test::TempDir dir;
    test::MessageCapture capture;
    test::WarningCapture warnings;
    test::WriteFile(dir / "source.txt", "new");
    test::WriteFile(dir / "target.txt", "installed");
    faults::RefuseUnnamedFiles(true);  // so that the temporary file has a name
    faults::Arm(faults::Kind::write, 1, faults::Kind::unlink, 1);
    EXPECT_FALSE(CopyOneFile((dir / "source.txt").c_str(), (dir / "target.txt").c_str()));
    faults::Arm(faults::Kind::write, 0);
    faults::RefuseUnnamedFiles(false);
    EXPECT_EQ(capture.Messages(), std::vector<std::string>{"Could not write target file " + (dir / "target.txt")});
    EXPECT_EQ(test::ReadFile(dir / "target.txt"), "installed");
    std::set<std::string> names = Names(dir);
    names.erase("source.txt");
    names.erase("target.txt");
    ASSERT_EQ(names.size(), 1u) << "the temporary file is left";
    EXPECT_EQ(warnings.told, std::vector<std::string>{"Could not remove temporary file " + (dir / *names.begin()) +
                                                      ": " + std::strerror(EACCES)});
}

}  // namespace
#endif
