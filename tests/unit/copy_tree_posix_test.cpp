// Tree copies meeting what only a POSIX file system can hold.
#ifndef _WIN32
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "copy_tree_fixture.h"
#include "engine/report.h"

namespace {

namespace fs = std::filesystem;

using PosixCopyTreeTest = CopyTreeFixture;

TEST_F(PosixCopyTreeTest, ANameWithABackslashNeverLandsOutsideTheTarget)
{
    test::WriteFile(source + "/..\\..\\escaped.txt", "x");
    test::WriteFile(source + "/sub\\name.txt", "x");
    test::WriteFile(source + "/plain.txt", "plain");

    CopyTree(source.c_str(), target.c_str(), FALSE);

    EXPECT_FALSE(test::Exists(dir / "escaped.txt"));
    EXPECT_FALSE(test::Exists(dir.Path().parent_path().string() + "/escaped.txt"));
    EXPECT_FALSE(test::Exists(target + "/sub"));
    EXPECT_EQ(test::ReadFile(target + "/plain.txt"), "plain");
    EXPECT_FALSE(g_bAbort);
}

// ".." after a linked directory leads back to the directory that holds the
// link, as on Windows, so later entries are read from the right place.
TEST_F(PosixCopyTreeTest, ALinkedSubdirectoryIsFollowedAndLeftByText)
{
    fs::create_directories(dir / "elsewhere/deep/linked");
    test::WriteFile(dir / "elsewhere/deep/linked/in-link.txt", "linked");
    test::WriteFile(dir / "elsewhere/deep/zz.txt", "wrong zz");
    fs::create_directory_symlink(dir / "elsewhere/deep/linked", source + "/link");
    test::WriteFile(source + "/zz.txt", "right zz");

    CopyTree(source.c_str(), target.c_str(), FALSE);

    EXPECT_EQ(test::ReadFile(target + "/link/in-link.txt"), "linked");
    EXPECT_EQ(test::ReadFile(target + "/zz.txt"), "right zz");
    EXPECT_TRUE(capture.Messages().empty());
}

// Links back up the path would make the tree endless; a directory reached
// twice by links beside each other is no loop and is copied twice.
TEST_F(PosixCopyTreeTest, ALinkToADirectoryOnThePathIsNotEntered)
{
    Put("top.txt", "top");
    Put("sub/inner.txt", "inner");
    fs::create_directory_symlink(".", source + "/self");
    fs::create_directory_symlink("..", source + "/sub/up");
    fs::create_directory_symlink(source, source + "/sub/root");
    fs::create_directories(dir / "shared");
    test::WriteFile(dir / "shared/shared.txt", "shared");
    fs::create_directory_symlink(dir / "shared", source + "/one");
    fs::create_directory_symlink(dir / "shared", source + "/two");

    CopyTree(source.c_str(), target.c_str(), FALSE);

    EXPECT_EQ(Got("top.txt"), "top");
    EXPECT_EQ(Got("sub/inner.txt"), "inner");
    EXPECT_FALSE(Has("self"));
    EXPECT_FALSE(Has("sub/up"));
    EXPECT_FALSE(Has("sub/root"));
    EXPECT_EQ(Got("one/shared.txt"), "shared");
    EXPECT_EQ(Got("two/shared.txt"), "shared");
    EXPECT_FALSE(g_bAbort);
    EXPECT_TRUE(capture.Messages().empty());
    EXPECT_TRUE(CurrentDirectoryIs(dir.Text()));
}

// The warnings of a run, each with its reason.
class Warnings : public CUpdateListener {
public:
    Warnings() { report::SetListeners({this}); }
    ~Warnings() override { report::SetListeners({}); }
    void OnStageBegin(LPCSTR) override {}
    void OnStageEnd(LPCSTR, const StageTally&, BOOL) override {}
    void OnFileBegin(LPCSTR, LPCSTR, const StageTally&) override {}
    void OnWarning(LPCSTR text, LPCSTR reason) override { told.push_back(std::string(text) + ": " + reason); }
    std::vector<std::string> told;
};

// A source that can be entered but not listed reads as empty: the target is
// made, nothing is copied and nothing is shown, only a warning is logged.
// Root lists any directory, so a root run copies as the user nobody
// meanwhile.
TEST_F(PosixCopyTreeTest, ASourceThatCannotBeListedCopiesNothing)
{
    Warnings warnings;
    Put("a.txt", "a");
    Put("sub/b.txt", "b");
    fs::permissions(dir.Path(), fs::perms::all);
    fs::permissions(source, fs::perms::owner_write | fs::perms::owner_exec | fs::perms::group_exec |
                                fs::perms::others_exec);
    bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(seteuid(65534), 0);
    }
    CopyTree(source.c_str(), target.c_str(), FALSE);
    if (root) {
        ASSERT_EQ(seteuid(0), 0);
    }
    fs::permissions(source, fs::perms::owner_all);

    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_TRUE(fs::is_empty(target));
    EXPECT_TRUE(capture.Messages().empty());
    EXPECT_FALSE(g_bAbort);
    EXPECT_EQ(warnings.told,
              std::vector<std::string>{"Could not list source directory " + source + ": " + std::strerror(EACCES)});
}

}  // namespace
#endif
