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

// A name that Windows would read as a path (a backslash, a drive colon) is
// refused as a source that cannot be opened, as the Windows backend refuses
// it, in both modes: nothing lands outside the target or under another name.
TEST_F(PosixCopyTreeTest, ANameWithABackslashOrAColonIsRefusedAndStopsTheUpdate)
{
    struct {
        const char* name;
        BOOL keepExisting;
    } rows[] = {{"a\\..\\..\\escaped.txt", FALSE}, {"a\\..\\..\\escaped.txt", TRUE}, {"c:escaped.txt", FALSE}};
    for (const auto& row : rows) {
        test::TempDir scratch;
        std::string from = scratch / "update";
        std::string to = scratch / "installed";
        fs::create_directories(from + "/a");
        fs::create_directories(to);
        test::WriteFile(from + "/" + row.name, "x");
        test::WriteFile(from + "/escaped.txt", "the source's own");
        test::WriteFile(to + "/escaped.txt", "installed");
        test::WriteFile(from + "/0 first.txt", "first");
        g_bAbort = FALSE;
        test::MessageCapture boxes;

        CopyTree(from.c_str(), to.c_str(), row.keepExisting);

        EXPECT_TRUE(g_bAbort) << row.name;
        EXPECT_EQ(boxes.Messages(),
                  std::vector<std::string>{std::string("Could not open source file ") + row.name + " (-1)"});
        EXPECT_EQ(test::ReadFile(to + "/0 first.txt"), "first") << "what comes before is copied";
        EXPECT_EQ(test::ReadFile(to + "/escaped.txt"), "installed") << row.name;
        EXPECT_FALSE(test::Exists(scratch.Path().parent_path().string() + "/escaped.txt"));
        EXPECT_FALSE(test::Exists(to + "/" + row.name));
    }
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

// A source that can be entered but not listed reads as empty: the target is
// made, nothing is copied and nothing is shown, only a warning is logged.
// Root lists any directory, so a root run copies as the user nobody
// meanwhile.
TEST_F(PosixCopyTreeTest, ASourceThatCannotBeListedCopiesNothing)
{
    test::WarningCapture warnings;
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
