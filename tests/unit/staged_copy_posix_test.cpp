// Replacing targets where a POSIX file system can hold links, FIFOs,
// owners and permission bits.
#ifndef _WIN32
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>

#include "engine/copy_file.h"
#include "platform/sys.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

struct stat Stat(const std::string& path)
{
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info;
}

class PosixStagedCopyTest : public ::testing::Test {
protected:
    BOOL Copy(const std::string& source, const std::string& target)
    {
        return CopyOneFile(source.c_str(), target.c_str());
    }

    test::TempDir dir;
    test::MessageCapture capture;
};

TEST_F(PosixStagedCopyTest, ALinkAtTheTargetIsReplacedNotWrittenThrough)
{
    test::WriteFile(dir / "source", "new content");
    test::WriteFile(dir / "victim", "not ours");
    chmod((dir / "victim").c_str(), 0600);
    fs::create_symlink(dir / "victim", dir / "linked");
    fs::create_symlink(dir / "victim-to-be", dir / "dangling");
    fs::create_directory(dir.Path() / "elsewhere");
    fs::create_symlink(dir / "elsewhere", dir / "to-directory");

    for (const char* name : {"linked", "dangling", "to-directory"}) {
        EXPECT_TRUE(Copy(dir / "source", dir / name)) << name;
        EXPECT_TRUE(S_ISREG(Stat(dir / name).st_mode)) << name;
        EXPECT_EQ(test::ReadFile(dir / name), "new content") << name;
    }
    EXPECT_EQ(test::ReadFile(dir / "victim"), "not ours");
    EXPECT_EQ(Stat(dir / "victim").st_mode & 07777, 0600u);
    EXPECT_FALSE(test::Exists(dir / "victim-to-be"));
    EXPECT_TRUE(fs::is_empty(dir.Path() / "elsewhere"));
    EXPECT_TRUE(capture.Messages().empty());
}

// One file by two names is left as it is, also where one name is a link
// and where the file is one that cannot be copied.
TEST_F(PosixStagedCopyTest, OneFileByALinkIsLeftAsItIs)
{
    test::WriteFile(dir / "file", "content");
    fs::create_symlink(dir / "file", dir / "linked");
    fs::create_hard_link(dir / "file", dir / "hard");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
    fs::create_symlink(dir / "fifo", dir / "to-fifo");
    struct {
        const char* source;
        const char* target;
    } rows[] = {{"file", "linked"}, {"linked", "file"}, {"file", "hard"}, {"fifo", "to-fifo"}};
    for (const auto& row : rows) {
        struct stat before = Stat(dir / row.target);
        EXPECT_TRUE(Copy(dir / row.source, dir / row.target)) << row.target;
        struct stat after = Stat(dir / row.target);
        EXPECT_EQ(after.st_ino, before.st_ino) << row.target;
        EXPECT_EQ(after.st_mode, before.st_mode) << row.target;
    }
    EXPECT_EQ(test::ReadFile(dir / "file"), "content");
    EXPECT_TRUE(capture.Messages().empty());
}

// The second chance changes the permissions of the target itself only.
TEST_F(PosixStagedCopyTest, PermissionsAreNeverChangedThroughALink)
{
    test::WriteFile(dir / "victim", "read-only, not ours");
    chmod((dir / "victim").c_str(), 0444);
    fs::create_symlink(dir / "victim", dir / "linked");
    EXPECT_NE(sys::_chmod((dir / "linked").c_str(), _S_IWRITE), 0);
    EXPECT_EQ(Stat(dir / "victim").st_mode & 07777, 0444u);
}

TEST_F(PosixStagedCopyTest, SpecialSourcesAreRefusedAtOnce)
{
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    ASSERT_TRUE(sys::SetCurrentDirectoryA(dir.Text().c_str()));
    test::WriteFile(dir / "target", "installed bytes");

    // A FIFO without a writer would block an open that waits.
    auto copied = std::async(std::launch::async, [&] {
        BOOL fifo = Copy("fifo", dir / "target");
        return std::make_pair(fifo, Copy("dangling", dir / "target"));
    });
    ASSERT_EQ(copied.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "blocked on the FIFO";
    EXPECT_EQ(copied.get(), std::make_pair(FALSE, FALSE));
    auto messages = capture.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "Could not open source file fifo (-1)");
    EXPECT_EQ(messages[1], "Could not open source file dangling (-1)");
    EXPECT_EQ(test::ReadFile(dir / "target"), "installed bytes");

    char expanded[256] = "untouched";
    ASSERT_EQ(mkfifo((dir / "pipe.tx_").c_str(), 0644), 0);
    EXPECT_EQ(sys::GetExpandedNameA(const_cast<char*>("pipe.tx_"), expanded), -1);
}

TEST_F(PosixStagedCopyTest, AnExistingTargetKeepsItsModeOwnerAndGroup)
{
    test::WriteFile(dir / "source", "new content");
    chmod((dir / "source").c_str(), 0777);
    struct {
        const char* name;
        mode_t before;
        mode_t after;
    } rows[] = {
        {"private", 0600, 0600},
        {"group", 0640, 0640},
        {"executable", 0750, 0750},
        {"read-only", 0444, 0644},  // owner write from the second chance
        {"setgid", 02755, 02755},
    };
    bool root = geteuid() == 0;
    for (const auto& row : rows) {
        std::string target = dir / row.name;
        test::WriteFile(target, "installed bytes");
        if (root) {
            ASSERT_EQ(chown(target.c_str(), 65534, 65534), 0);
        }
        ASSERT_EQ(chmod(target.c_str(), row.before), 0);
        struct stat before = Stat(target);
        EXPECT_TRUE(Copy(dir / "source", target)) << row.name;
        struct stat after = Stat(target);
        EXPECT_EQ(test::ReadFile(target), "new content") << row.name;
        EXPECT_EQ(after.st_mode & 07777, row.after) << row.name;
        EXPECT_EQ(after.st_uid, before.st_uid) << row.name;
        EXPECT_EQ(after.st_gid, before.st_gid) << row.name;
    }
}

// A copy made ahead lands in the directory its target's path names at the
// commit, or not at all: a directory moved away, or its name turned into a
// link, since the copy was made takes nothing, whatever its entries are.
TEST_F(PosixStagedCopyTest, ACopyMadeAheadNeverLandsInADirectoryMovedAway)
{
    test::WriteFile(dir / "source", "new content");
    fs::create_directory(dir.Path() / "elsewhere");
    struct {
        const char* how;
        bool installed;  // the moved directory holds a file of the name, made read-only
    } rows[] = {{"renamed", false}, {"renamed", true}, {"linked", false}, {"linked", true}};
    int index = 0;
    for (const auto& row : rows) {
        std::string label = std::string(row.how) + (row.installed ? ", read-only file there" : "");
        fs::path t = dir.Path() / ("t" + std::to_string(index));
        fs::path moved = dir.Path() / ("moved" + std::to_string(index++));
        fs::create_directory(t);
        if (row.installed) test::WriteFile((t / "f").string(), "installed bytes");
        std::string target = (t / "f").string();
        OFSTRUCT info = {};
        INT source = sys::LZOpenFileA(const_cast<LPSTR>((dir / "source").c_str()), &info, OF_READ);
        ASSERT_GE(source, 0);
        INT staged = sys::LZOpenStagedAheadA(&target[0], &info);
        ASSERT_GE(staged, 0) << label;
        EXPECT_GT(sys::LZCopy(source, staged), 0) << label;
        sys::LZClose(source);
        if (row.installed) chmod(target.c_str(), 0444);
        fs::rename(t, moved);
        if (std::string(row.how) == "linked")
            fs::create_directory_symlink(dir.Path() / "elsewhere", t);
        else
            fs::create_directory(t);
        BOOL committed = sys::LZCommitStaged(staged);
        sys::LZClose(staged);
        EXPECT_EQ(test::Exists((moved / "f").string()), row.installed) << label;
        if (row.installed) {
            EXPECT_EQ(test::ReadFile((moved / "f").string()), "installed bytes") << label;
        }
        if (committed) {
            EXPECT_EQ(test::ReadFile(target), "new content") << label;
        }
        fs::remove(dir.Path() / "elsewhere/f");
    }
}

// As cp does: the source's permission bits under the umask, no set-id bits.
TEST_F(PosixStagedCopyTest, ANewTargetTakesTheSourcesPermissionsUnderTheUmask)
{
    struct {
        mode_t source;
        mode_t mask;
        mode_t target;
    } rows[] = {
        {0600, 022, 0600}, {0644, 022, 0644}, {0755, 027, 0750}, {0777, 077, 0700}, {04755, 022, 0755},
    };
    int index = 0;
    for (const auto& row : rows) {
        std::string source = dir / ("source" + std::to_string(index));
        std::string target = dir / ("target" + std::to_string(index++));
        test::WriteFile(source, test::Szdd("expanded"));
        ASSERT_EQ(chmod(source.c_str(), row.source), 0);
        mode_t previous = umask(row.mask);
        EXPECT_TRUE(Copy(source, target));
        umask(previous);
        EXPECT_EQ(Stat(target).st_mode & 07777, row.target) << std::oct << row.source << " under " << row.mask;
    }
}

}  // namespace
#endif
