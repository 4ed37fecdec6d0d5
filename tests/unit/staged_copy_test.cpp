// A target is replaced in one step or not at all: the same cases on both
// backends, through the file copy and through the staged LZ functions.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <filesystem>
#include <set>
#include <string>

#include "engine/copy_file.h"
#include "platform/stage.h"
#include "platform/sys.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
const char* const kZeroDevice = "Z:\\dev\\zero";
#else
const char* const kZeroDevice = "/dev/zero";
#endif

class StagedCopyTest : public ::testing::Test {
protected:
    // The names in the test directory, which must never keep a temporary.
    std::set<std::string> Names() const
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.Path())) names.insert(entry.path().filename().string());
        return names;
    }

    static INT OpenSource(const std::string& path)
    {
        OFSTRUCT info;
        std::string name = path;
        return sys::LZOpenFileA(&name[0], &info, OF_READ);
    }

    static INT OpenStaged(INT source, const std::string& path)
    {
        OFSTRUCT info;
        std::string name = path;
        return stage::Open(source, &name[0], &info);
    }

    test::TempDir dir;
    test::MessageCapture capture;
};

TEST_F(StagedCopyTest, AFailedCopyLeavesTheInstalledFileAndNoTemporary)
{
    std::string unknownMode = test::Szdd("new content");
    unknownMode[8] = 'B';
    std::string truncated = test::Szdd("new content that the stream does not hold");
    truncated.resize(truncated.size() - 6);
    struct {
        const char* what;
        std::string stored;
        const char* message;
    } rows[] = {
        {"unknown mode", unknownMode, "Invalid compress algorithm in "},
        {"stream shorter than its header says", truncated, "Could not read source file "},
    };
    for (const auto& row : rows) {
        test::WriteFile(dir / "source", row.stored);
        test::WriteFile(dir / "installed", "installed bytes");
        EXPECT_FALSE(CopyOneFile((dir / "source").c_str(), (dir / "installed").c_str())) << row.what;
        EXPECT_FALSE(CopyOneFile((dir / "source").c_str(), (dir / "new").c_str())) << row.what;
        EXPECT_EQ(test::ReadFile(dir / "installed"), "installed bytes") << row.what;
        EXPECT_EQ(Names(), (std::set<std::string>{"installed", "source"})) << row.what;
    }
    auto messages = capture.Messages();
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0], "Invalid compress algorithm in " + (dir / "source"));
    EXPECT_EQ(messages[3], "Could not read source file " + (dir / "source"));
}

// Until it is committed the target is untouched, whatever the temporary
// holds; a commit that cannot replace the target removes the temporary.
TEST_F(StagedCopyTest, OnlyACommitReplacesTheTarget)
{
    test::WriteFile(dir / "source", "new content");
    test::WriteFile(dir / "installed", "installed bytes");

    INT source = OpenSource(dir / "source");
    INT target = OpenStaged(source, dir / "installed");
    ASSERT_GE(source, 0);
    ASSERT_GE(target, 0);
    EXPECT_EQ(sys::LZCopy(source, target), 11);
    EXPECT_EQ(test::ReadFile(dir / "installed"), "installed bytes");
    sys::LZClose(target);
    EXPECT_EQ(test::ReadFile(dir / "installed"), "installed bytes") << "closed without a commit";
    EXPECT_EQ(Names().size(), 2u);

    target = OpenStaged(source, dir / "blocked");
    ASSERT_GE(target, 0);
    fs::create_directory(dir.Path() / "blocked");
    test::WriteFile(dir / "blocked/inside", "x");
    EXPECT_EQ(sys::LZCopy(source, target), 11);
    EXPECT_FALSE(stage::Commit(target));
    sys::LZClose(target);
    EXPECT_TRUE(fs::is_directory(dir.Path() / "blocked"));
    EXPECT_EQ(Names(), (std::set<std::string>{"blocked", "installed", "source"}));

    target = OpenStaged(source, dir / "installed");
    ASSERT_GE(target, 0);
    EXPECT_EQ(sys::LZCopy(source, target), 11);
    EXPECT_TRUE(stage::Commit(target));
    sys::LZClose(target);
    sys::LZClose(source);
    EXPECT_EQ(test::ReadFile(dir / "installed"), "new content");
    EXPECT_EQ(Names(), (std::set<std::string>{"blocked", "installed", "source"}));
}

#ifndef _WIN32
// A file at a temporary's name that no run holds was left by a killed one
// (staged_win32_test.cpp: the Windows backend's names, unique to the run).
TEST_F(StagedCopyTest, ATemporaryLeftByAKilledRunIsRemoved)
{
    test::WriteFile(dir / "source", "new content");
    test::WriteFile(dir / ".wdk~", "left by a killed run");
    test::MakeReadOnly(dir / ".wdk~");
    EXPECT_TRUE(CopyOneFile((dir / "source").c_str(), (dir / "target").c_str()));
    EXPECT_EQ(test::ReadFile(dir / "target"), "new content");
    EXPECT_EQ(Names(), (std::set<std::string>{"source", "target"}));
    EXPECT_TRUE(capture.Messages().empty());
}
#endif

// Each copy finds its target's directory by its path: a directory replaced
// under that path takes the files that follow, the old one none of them.
TEST_F(StagedCopyTest, ADirectoryReplacedUnderItsPathTakesTheFilesThatFollow)
{
    test::WriteFile(dir / "source", "new content");
    fs::create_directory(dir.Path() / "t");
    EXPECT_TRUE(CopyOneFile((dir / "source").c_str(), (dir / "t/first").c_str()));
    struct {
        std::string moved;
        std::string name;
        bool installed;
        std::set<std::string> left;  // what the moved directory holds
    } rows[] = {
        {"t.old1", "new", false, {"first"}},
        {"t.old2", "installed", true, {"new"}},
    };
    for (const auto& row : rows) {
        fs::rename(dir.Path() / "t", dir.Path() / row.moved);
        fs::create_directory(dir.Path() / "t");
        if (row.installed) test::WriteFile(dir / ("t/" + row.name), "installed bytes");
        EXPECT_TRUE(CopyOneFile((dir / "source").c_str(), (dir / ("t/" + row.name)).c_str())) << row.name;
        EXPECT_EQ(test::ReadFile(dir / ("t/" + row.name)), "new content") << row.name;
        std::set<std::string> left;
        for (const auto& entry : fs::directory_iterator(dir.Path() / row.moved))
            left.insert(entry.path().filename().string());
        EXPECT_EQ(left, row.left) << row.name;
    }
    EXPECT_TRUE(capture.Messages().empty());
}

TEST_F(StagedCopyTest, TheReadOnlySecondChanceStillReplacesTheTarget)
{
    test::WriteFile(dir / "source", test::Szdd("expanded"));
    test::WriteFile(dir / "target", "read-only, installed");
    test::MakeReadOnly(dir / "target");
    EXPECT_TRUE(CopyOneFile((dir / "source").c_str(), (dir / "target").c_str()));
    EXPECT_EQ(test::ReadFile(dir / "target"), "expanded");
    EXPECT_FALSE(test::IsReadOnly(dir / "target"));
    EXPECT_EQ(Names(), (std::set<std::string>{"source", "target"}));
}

#ifdef _WIN32
// Hidden and system files stay so once replaced; a new file is plain.
TEST_F(StagedCopyTest, AReplacedFileKeepsItsAttributes)
{
    test::WriteFile(dir / "source", "new content");
    test::WriteFile(dir / "target", "installed bytes");
    const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    ASSERT_TRUE(SetFileAttributesA((dir / "target").c_str(), kept | FILE_ATTRIBUTE_ARCHIVE));
    ASSERT_EQ(GetFileAttributesA((dir / "target").c_str()) & kept, kept);
    EXPECT_TRUE(CopyOneFile((dir / "source").c_str(), (dir / "target").c_str()));
    EXPECT_TRUE(CopyOneFile((dir / "source").c_str(), (dir / "new").c_str()));
    EXPECT_EQ(test::ReadFile(dir / "target"), "new content");
    EXPECT_EQ(GetFileAttributesA((dir / "target").c_str()) & kept, kept);
    EXPECT_EQ(GetFileAttributesA((dir / "new").c_str()) & kept, 0u);
}
#endif

// A device holds no file to copy: refused at once, never read from.
TEST_F(StagedCopyTest, ASourceThatIsNotAFileCannotBeOpened)
{
    test::WriteFile(dir / "target", "installed bytes");
    EXPECT_FALSE(CopyOneFile(kZeroDevice, (dir / "target").c_str()));
    auto messages = capture.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], std::string("Could not open source file ") + kZeroDevice + " (-1)");
    EXPECT_EQ(test::ReadFile(dir / "target"), "installed bytes");
}

}  // namespace
