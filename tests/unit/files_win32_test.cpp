// The Win32 backend's file services over the real system and runtime.
#ifdef _WIN32

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "engine/paths.h"
#include "platform/files.h"
#include "platform/start_directory.h"
#include "platform/sys.h"
#include "platform/win32/file_identity_win32.h"
#include "test_support.h"

namespace {

// Checks path classification, file identity, directory listing and the recorded start directory
// against real files in temporary directories. The tests that move the process's current directory
// share a fixture that saves and restores it, since that directory is process-wide state. Where
// the start directory matters, the order is fixed: enter a directory, record it, then move
// elsewhere, so that an answer taken from the current directory would differ from the recorded
// one. The last test touches no files and compares identities built from hand-filled structures.
struct RelativeCase {
    const char* path;
    // Compared with EXPECT_EQ, so the answer has to equal TRUE or FALSE exactly, not merely be
    // nonzero.
    BOOL relative;
};

TEST(Win32Files, IsRelativePathKnowsRootedAndDriveForms)
{
    // A drive prefix needs a letter: "1:\x" counts as relative, while "C:x" does not, although it
    // has no root. The empty path is not relative either.
    const RelativeCase cases[] = {
        {"x", TRUE},
        {".\\x", TRUE},
        {"..\\x", TRUE},
        {"sub/x", TRUE},
        {"1:\\x", TRUE},
        {"\\x", FALSE},
        {"/x", FALSE},
        {"\\\\server\\share", FALSE},
        {"C:\\x", FALSE},
        {"c:/x", FALSE},
        {"C:x", FALSE},
        {"", FALSE},
    };
    for (const RelativeCase& c : cases) EXPECT_EQ(startdir::IsRelative(c.path), c.relative) << c.path;
}

TEST(Win32Files, IsSameFileComparesIdentityNotSpelling)
{
    test::TempDir dir;
    std::string file = dir / "Target.txt";
    test::WriteFile(file, "content");
    // Same bytes as Target.txt but a file of its own, so a comparison by content would wrongly
    // match.
    test::WriteFile(dir / "copy.txt", "content");
    std::filesystem::create_directory(dir.Path() / "sub");
    // A hard link is a second name for one file, so the two share an identity though the names
    // differ.
    std::filesystem::create_hard_link(file, dir.Path() / "link.txt");
    std::string upper = dir.Text() + "\\TARGET.TXT";
    std::string dotted = dir / "sub\\..\\Target.txt";
    std::string slashed = dir.Text() + "/Target.txt";

    EXPECT_TRUE(files::IsSameFile(file.c_str(), file.c_str()));
    EXPECT_TRUE(files::IsSameFile(file.c_str(), upper.c_str()));
    EXPECT_TRUE(files::IsSameFile(file.c_str(), dotted.c_str()));
    EXPECT_TRUE(files::IsSameFile(file.c_str(), slashed.c_str()));
    EXPECT_TRUE(files::IsSameFile(file.c_str(), (dir / "link.txt").c_str()));
    EXPECT_TRUE(files::IsSameFile((dir / "sub").c_str(), (dir / "SUB").c_str()));
    EXPECT_FALSE(files::IsSameFile(file.c_str(), (dir / "copy.txt").c_str()));
    EXPECT_FALSE(files::IsSameFile(file.c_str(), (dir / "missing.txt").c_str()));
    // A path that can't be found has no identity, so it does not even match itself.
    EXPECT_FALSE(files::IsSameFile((dir / "missing.txt").c_str(), (dir / "missing.txt").c_str()));
}

// Restores the current directory the test moves.
class CurrentDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override { m_saved = std::filesystem::current_path(); }
    void TearDown() override { std::filesystem::current_path(m_saved); }

private:
    std::filesystem::path m_saved;
};

TEST_F(CurrentDirectoryTest, FindListsTheCurrentDirectoryWithNamesAndDirectoryBits)
{
    test::TempDir dir;
    test::WriteFile(dir / "file.txt", "x");
    test::WriteFile(dir / "noext", "x");
    std::filesystem::create_directory(dir.Path() / "sub");
    ASSERT_TRUE(sys::SetCurrentDirectoryA(dir.Text().c_str()));

    sys::FindData entry;
    // The first entry is already filled in by this call, hence the do-while below; "*.*" also has
    // to match "noext", which has no dot.
    std::intptr_t handle = sys::_findfirst("*.*", &entry);
    ASSERT_NE(handle, -1);
    std::set<std::string> files;
    std::set<std::string> directories;
    do {
        (entry.attrib & _A_SUBDIR ? directories : files).insert(entry.name);
    } while (sys::_findnext(handle, &entry) == 0);
    EXPECT_NE(sys::_findnext(handle, &entry), 0) << "stays at the end";
    EXPECT_EQ(sys::_findclose(handle), 0);

    // Sets make the order of the listing irrelevant. The "." and ".." entries are expected among
    // the directories, so callers that walk a tree have to skip them.
    EXPECT_EQ(files, (std::set<std::string>{"file.txt", "noext"}));
    EXPECT_EQ(directories, (std::set<std::string>{".", "..", "sub"}));
}

TEST_F(CurrentDirectoryTest, FindFirstFailsForNoMatchAndForAMissingDirectory)
{
    test::TempDir dir;
    ASSERT_TRUE(sys::SetCurrentDirectoryA(dir.Text().c_str()));
    sys::FindData entry;
    EXPECT_EQ(sys::_findfirst("*.txt", &entry), -1);
    EXPECT_EQ(sys::_findfirst("missing\\*.*", &entry), -1);
}

TEST_F(CurrentDirectoryTest, TheStartDirectoryStaysWhereTheProcessWasWhenRecorded)
{
    test::TempDir start;
    test::TempDir elsewhere;
    ASSERT_TRUE(sys::SetCurrentDirectoryA(start.Text().c_str()));
    startdir::Record();
    ASSERT_TRUE(sys::SetCurrentDirectoryA(elsewhere.Text().c_str()));
    // Compared by identity, as the recorded path may be spelt otherwise than the temporary
    // directory's own text.
    EXPECT_TRUE(files::IsSameFile(startdir::Path(), start.Text().c_str())) << startdir::Path();
    EXPECT_FALSE(startdir::IsRelative(startdir::Path()));
}

// "\x" and "C:x" move with the current directory on Windows as "x" does:
// they are fixed to the start directory's drive as well.
TEST_F(CurrentDirectoryTest, DirectoriesResolveInTheStartDirectoryWhateverTheirForm)
{
    test::TempDir start;
    ASSERT_TRUE(sys::SetCurrentDirectoryA(start.Text().c_str()));
    startdir::Record();
    // The expected paths are built from the recorded spelling, because the rows are compared as
    // exact strings.
    std::string from = startdir::Path();
    std::string drive = from.substr(0, 2);
    // Stops here if the path has no drive prefix, as the rows below depend on one.
    ASSERT_EQ(drive[1], ':') << from;
    std::filesystem::create_directory(start.Path() / "sub");
    // Resolving "x\y" against the current directory would now give a path under "sub", which the
    // first row would catch.
    ASSERT_TRUE(sys::SetCurrentDirectoryA((start / "sub").c_str()));
    // With a start directory of C:\s, "\x" becomes C:\x and "C:x" becomes C:\s\x. Paths already
    // complete, and the empty one, come back unchanged.
    struct {
        std::string given;
        std::string resolved;
    } rows[] = {
        {"x\\y", from + "\\x\\y"},
        {"\\x", drive + "\\x"},
        {drive + "x", from + "\\x"},
        {drive + "\\x", drive + "\\x"},
        {"\\\\server\\share\\x", "\\\\server\\share\\x"},
        {"", ""},
    };
    for (const auto& row : rows) EXPECT_STREQ(ResolvedDirectory(row.given.c_str()), row.resolved.c_str()) << row.given;
}

// A 64-bit index alone does not tell two files apart on every file system:
// without the full ID, size and last-write time count as well.
TEST(Win32Files, AFileIsItsFullIdOrItsIndexWithSizeAndTime)
{
    // Zeroed first, so each copy below differs from this one in a single field.
    BY_HANDLE_FILE_INFORMATION info = {};
    info.dwVolumeSerialNumber = 7;
    info.nFileIndexLow = 42;
    info.nFileSizeLow = 100;
    info.ftLastWriteTime.dwLowDateTime = 5;
    BY_HANDLE_FILE_INFORMATION otherSize = info;
    otherSize.nFileSizeLow = 200;
    BY_HANDLE_FILE_INFORMATION otherTime = info;
    otherTime.ftLastWriteTime.dwLowDateTime = 6;
    using win32_files::IdentityFrom;
    EXPECT_TRUE(IdentityFrom(info, nullptr) == IdentityFrom(info, nullptr));
    EXPECT_FALSE(IdentityFrom(info, nullptr) == IdentityFrom(otherSize, nullptr));
    EXPECT_FALSE(IdentityFrom(info, nullptr) == IdentityFrom(otherTime, nullptr));

    // Volume 7 and a first ID byte of 42, the other bytes zero.
    win32_files::FileIdInfo id = {7, {42}};
    win32_files::FileIdInfo highHalf = id;
    // Byte 15 is the last of the 16, so the two IDs still agree in their first 64 bits.
    highHalf.fileId[15] = 1;
    EXPECT_FALSE(IdentityFrom(info, &id) == IdentityFrom(info, &highHalf)) << "all 128 bits count";
    // The sizes differ, 100 against 200, yet the equal IDs decide.
    EXPECT_TRUE(IdentityFrom(info, &id) == IdentityFrom(otherSize, &id)) << "the full ID is enough";
}

}  // namespace

#endif  // _WIN32
