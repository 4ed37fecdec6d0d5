// The whole-file write on POSIX as an unlucky user meets it: a full disk
// and a failed rename leave the old file, a link at the name is replaced
// and the file it leads to untouched, a replaced file keeps its mode.
#ifndef _WIN32
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "../faults/faults.h"
#include "platform/whole_file.h"
#include "test_support.h"

namespace {

// Each test gets its own folder. The member dir must stay declared ahead of path, which is built
// from it.
class WholeFilePosix : public ::testing::Test {
protected:
    test::TempDir dir;
    std::string path = dir / "run.json";
    // Runs even when an ASSERT ends the test early, so an armed fault or a refused staging mode
    // does not reach the next test.
    void TearDown() override
    {
        faults::Arm(faults::Kind::open, 0);
        faults::RefuseUnnamedFiles(false);
    }
    bool Write(const std::string& content)
    {
        return wholefile::Replace(path.c_str(), content.data(), content.size()) != FALSE;
    }
    // Lists everything in the folder, so a temporary left behind shows up. Sorted because
    // directory_iterator gives no fixed order.
    std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(WholeFilePosix, AFailedWriteOrRenameLeavesTheOldDocumentWholeAndNoTemporary)
{
    const std::string next = "{\"next\": \"" + std::string(100000, 'x') + "\"}\n";
    const struct {
        const char* what;
        faults::Kind kind;
    } rows[] = {{"the disk full", faults::Kind::write}, {"the rename refused", faults::Kind::rename}};
    // Both ways of staging are driven: refusing unnamed files pushes the write onto a named
    // temporary, which a failure could leave behind.
    for (bool unnamed : {true, false}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.what) + (unnamed ? ", staged without a name" : ", staged under a name"));
            // The old document is written before the fault is armed, so that this setup does not
            // meet it.
            test::WriteFile(path, "{\"old\": 1}\n");
            faults::RefuseUnnamedFiles(!unnamed);
            faults::Arm(row.kind, 1);
            EXPECT_FALSE(Write(next));
            // Shows that Write failed through the fault and not earlier. It has to be read before
            // the next Arm.
            EXPECT_EQ(faults::Made(row.kind), 1) << "the fault was met";
            faults::Arm(faults::Kind::open, 0);
            EXPECT_EQ(test::ReadFile(path), "{\"old\": 1}\n");
            EXPECT_EQ(Names(), std::vector<std::string>{"run.json"});
            // And with nothing there before: nothing after.
            std::filesystem::remove(path);
            faults::Arm(row.kind, 1);
            EXPECT_FALSE(Write(next));
            faults::Arm(faults::Kind::open, 0);
            EXPECT_TRUE(Names().empty());
        }
    }
}

TEST_F(WholeFilePosix, ALinkAtTheNameIsReplacedAndWhatItLeadsToIsLeftAlone)
{
    for (bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "staged without a name" : "staged under a name");
        faults::RefuseUnnamedFiles(!unnamed);
        test::WriteFile(dir / "precious", "keep me");
        // On the second pass a regular file from the first stands here, and create_symlink fails
        // on an existing name.
        std::filesystem::remove(path);
        std::filesystem::create_symlink(dir / "precious", path);
        ASSERT_TRUE(Write("{}\n"));
        EXPECT_EQ(test::ReadFile(dir / "precious"), "keep me");
        // is_symlink examines the name itself, whereas reading the file would follow a link and
        // could not tell the two apart.
        EXPECT_FALSE(std::filesystem::is_symlink(path));
        EXPECT_EQ(test::ReadFile(path), "{}\n");
        // A dangling link too: nothing is made where it points.
        std::filesystem::remove(path);
        std::filesystem::create_symlink(dir / "made-through-the-link", path);
        ASSERT_TRUE(Write("{}\n"));
        EXPECT_FALSE(test::Exists(dir / "made-through-the-link"));
        EXPECT_FALSE(std::filesystem::is_symlink(path));
    }
}

TEST_F(WholeFilePosix, AReplacedFileKeepsItsModeAndANewOneTakesTheUmask)
{
    test::WriteFile(path, "{}\n");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(Write("{\"a\": 1}\n"));
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ(info.st_mode & 07777, 0640u);

    // Without the removal the old file's 0640 would be kept and the umask never tried.
    std::filesystem::remove(path);
    // 0666 without the bits of 027 is 0640.
    mode_t old = umask(027);
    bool written = Write("{}\n");
    // The umask belongs to the whole process, so it is put back before an ASSERT can leave the
    // test.
    umask(old);
    ASSERT_TRUE(written);
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

}  // namespace

#endif
