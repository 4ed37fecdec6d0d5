/*
 * Runs CopyOneFile on real files in a temporary directory and checks three results together: its
 * return value, the bytes left in the target, and the messages it shows. Successful copies must
 * show no message at all, while failures must return false and show exactly one, whose text is
 * compared. Several failure cases also put a known target in place first, so that a copy that goes
 * wrong can be seen to leave it untouched. Deleting a file afterwards serves as the test for
 * handles left open.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "engine/copy_file.h"
#include "engine/message.h"
#include "platform/files.h"
#include "platform/sys.h"
#include "test_support.h"

namespace {

using test::ReadFile;
using test::WriteFile;

// Handles left open keep a file from being deleted on Windows, and count
// against the process's descriptors everywhere.
bool CanDelete(const std::string& path) { return sys::DeleteFileA(path.c_str()) != FALSE; }

// Each test gets its own fixture object, so files and captured messages do not carry over from one
// test to the next.
class CopyOneFileTest : public ::testing::Test {
protected:
    test::TempDir dir;
    test::MessageCapture capture;

    // Uses EXPECT because ASSERT cannot return from a function with a result. With no message it
    // fails the test and returns empty text, so messages[0] is not read out of range.
    std::string OnlyMessage()
    {
        auto messages = capture.Messages();
        EXPECT_EQ(messages.size(), 1u);
        return messages.empty() ? "" : messages[0];
    }
};

TEST_F(CopyOneFileTest, PlainAndCompressedSourcesLandAsTheirContent)
{
    struct {
        std::string stored;
        std::string expected;
    } rows[] = {
        {"plain content\r\n", "plain content\r\n"},
        {"", ""},
        {test::Szdd("expanded content, longer than one group"), "expanded content, longer than one group"},
    };
    for (const auto& row : rows) {
        WriteFile(dir / "source", row.stored);
        WriteFile(dir / "target", "old and longer than the new content, to be emptied first");
        EXPECT_TRUE(CopyOneFile((dir / "source").c_str(), (dir / "target").c_str()));
        EXPECT_EQ(ReadFile(dir / "target"), row.expected);
        // These checks really delete both files, so the next row starts without them.
        EXPECT_TRUE(CanDelete(dir / "source"));
        EXPECT_TRUE(CanDelete(dir / "target"));
    }
    EXPECT_TRUE(capture.Messages().empty());
}

TEST_F(CopyOneFileTest, OneFileByTwoNamesIsLeftAsItIs)
{
    WriteFile(dir / "file", "content");
    ASSERT_EQ(sys::_mkdir((dir / "sub").c_str()), 0);
    // The text differs from the first name but resolves to the same file, so comparing strings
    // would not notice. The directory sub must exist for the ".." step to resolve on POSIX.
    std::string otherName = dir / "sub/../file";
    EXPECT_TRUE(CopyOneFile((dir / "file").c_str(), otherName.c_str()));
    EXPECT_EQ(ReadFile(dir / "file"), "content");
    EXPECT_TRUE(capture.Messages().empty());
}

// Left as it is: never replaced, so the file stays the same file.
TEST_F(CopyOneFileTest, OneFileByAnyNameKeepsItsIdentity)
{
    WriteFile(dir / "file", "content");
    ASSERT_EQ(sys::_mkdir((dir / "sub").c_str()), 0);
    // Content alone could not tell an untouched file from a new one with equal bytes, so the
    // identity is taken before and after each copy.
    files::Identity before;
    ASSERT_TRUE(files::GetIdentity((dir / "file").c_str(), &before));
    for (const std::string& name : {dir / "sub/../file", dir / "FILE", dir / "./file"}) {
        EXPECT_TRUE(CopyOneFile((dir / "file").c_str(), name.c_str())) << name;
        files::Identity after;
        ASSERT_TRUE(files::GetIdentity((dir / "file").c_str(), &after));
        EXPECT_TRUE(after == before) << name;
    }
    EXPECT_EQ(ReadFile(dir / "file"), "content");
    EXPECT_TRUE(capture.Messages().empty());
}

TEST_F(CopyOneFileTest, AReadOnlyTargetIsReplacedAndLeftWritable)
{
    WriteFile(dir / "source", "new");
    WriteFile(dir / "target", "old");
    test::MakeReadOnly(dir / "target");
    // Without this check the test could pass on a target that was writable all along.
    ASSERT_TRUE(test::IsReadOnly(dir / "target"));

    EXPECT_TRUE(CopyOneFile((dir / "source").c_str(), (dir / "target").c_str()));
    EXPECT_EQ(ReadFile(dir / "target"), "new");
    EXPECT_FALSE(test::IsReadOnly(dir / "target"));
    EXPECT_TRUE(capture.Messages().empty());
}

TEST_F(CopyOneFileTest, ATargetInAMissingDirectoryNamesTheFirstOpensCode)
{
    WriteFile(dir / "source", "new");
    std::string target = dir / "missing/target";
    EXPECT_FALSE(CopyOneFile((dir / "source").c_str(), target.c_str()));
    std::string message = OnlyMessage();
    std::smatch code;
    std::string prefix = "Could not open target file " + target + " for writing (";
    // The path is compared as plain text because it may hold characters special to a regex; only
    // the rest, such as "-1)", goes to the pattern. Stopping here on a mismatch also keeps substr
    // within a message that is too short.
    ASSERT_EQ(message.compare(0, prefix.size(), prefix), 0) << message;
    EXPECT_TRUE(std::regex_match(message.substr(prefix.size()), std::regex("-[0-9]+\\)"))) << message;
    EXPECT_TRUE(CanDelete(dir / "source")) << "the source handle is closed";
    EXPECT_FALSE(test::Exists(target));
}

TEST_F(CopyOneFileTest, ASourceThatCannotBeOpenedIsNamedAsPassed)
{
    // The source is given as a bare relative name, so the message must show "absent.txt" without
    // the directory in front.
    ASSERT_TRUE(sys::SetCurrentDirectoryA(dir.Text().c_str()));
    WriteFile(dir / "target", "untouched");
    EXPECT_FALSE(CopyOneFile("absent.txt", (dir / "target").c_str()));
    EXPECT_TRUE(std::regex_match(OnlyMessage(), std::regex("Could not open source file absent\\.txt \\(-[0-9]+\\)")));
    EXPECT_EQ(ReadFile(dir / "target"), "untouched");
}

TEST_F(CopyOneFileTest, ATargetThatIsADirectoryCannotBeOpenedTwice)
{
    WriteFile(dir / "source", "new");
    ASSERT_EQ(sys::_mkdir((dir / "target").c_str()), 0);
    EXPECT_FALSE(CopyOneFile((dir / "source").c_str(), (dir / "target").c_str()));
    // A match needs "target (" directly before the code, so the "for writing" message of the
    // missing directory case does not pass here.
    std::regex expected("Could not open target file .*target \\(-[0-9]+\\)");
    EXPECT_TRUE(std::regex_match(OnlyMessage(), expected));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "target"));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "target"));
}

// Z:\dev\full is /dev/full under Wine.
TEST_F(CopyOneFileTest, AFullDiskFailsTheWrite)
{
#ifdef _WIN32
    const std::string full = "Z:\\dev\\full";
#else
    const std::string full = "/dev/full";
#endif
    // Opening the full device succeeds and only writing to it fails, which takes the copy past
    // both opens to the write error. That message carries no code.
    WriteFile(dir / "source", std::string(100000, 'x'));
    EXPECT_FALSE(CopyOneFile((dir / "source").c_str(), full.c_str()));
    EXPECT_EQ(OnlyMessage(), "Could not write target file " + full);
}

TEST_F(CopyOneFileTest, AnUnknownCompressionModeIsReported)
{
    std::string stored = test::Szdd("content");
    // Index 8 follows the eight-byte SZDD signature and holds the compression mode, normally 'A'.
    // The signature stays intact, so the file is still recognised as compressed.
    stored[8] = 'B';
    WriteFile(dir / "source", stored);
    WriteFile(dir / "target", "installed");
    EXPECT_FALSE(CopyOneFile((dir / "source").c_str(), (dir / "target").c_str()));
    EXPECT_EQ(OnlyMessage(), "Invalid compress algorithm in " + (dir / "source"));
    EXPECT_EQ(ReadFile(dir / "target"), "installed");
}

TEST_F(CopyOneFileTest, ATruncatedCompressedSourceIsAReadFailure)
{
    std::string stored = test::Szdd("content that is cut short");
    // The cut takes bytes from the end only, so the header is whole and the failure comes from the
    // data running out.
    WriteFile(dir / "source", stored.substr(0, stored.size() - 5));
    WriteFile(dir / "target", "installed");
    EXPECT_FALSE(CopyOneFile((dir / "source").c_str(), (dir / "target").c_str()));
    EXPECT_EQ(OnlyMessage(), "Could not read source file " + (dir / "source"));
    EXPECT_EQ(ReadFile(dir / "target"), "installed");
}

TEST_F(CopyOneFileTest, ALongMessageIsCutToTheBuffer)
{
    // Each name is 200 characters, but the fixed text of 27 plus the 401 added here already
    // exceeds 255 before the directory is counted. The error code would come after the path, so it
    // is cut off and the expected text leaves it out.
    std::string source = dir / (std::string(200, 'a') + "/" + std::string(200, 'b'));
    EXPECT_FALSE(CopyOneFile(source.c_str(), (dir / "target").c_str()));
    std::string message = OnlyMessage();
    EXPECT_EQ(message.size(), 255u);
    EXPECT_EQ(message, std::string("Could not open source file " + source).substr(0, 255));
    EXPECT_FALSE(test::Exists(dir / "target"));
}

}  // namespace
