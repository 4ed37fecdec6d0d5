// What the POSIX profile writer keeps: every byte it has no reason to
// change (Wine rewrites whole files, so these run natively only), the
// file's mode, owner and group, no half-written or temporary file, and no
// file written through a link.
#ifndef _WIN32
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/sys.h"
#include "test_support.h"

using namespace std::string_literals;

namespace {

std::string Value(const std::string& file, const char* section, const char* key)
{
    char buffer[256];
    sys::GetPrivateProfileStringA(section, key, "<none>", buffer, sizeof buffer, file.c_str());
    return buffer;
}

// GoogleTest builds a new fixture for each test, so the directory starts empty and Names() can be
// compared with the exact set of files a test expects.
class ProfilePosixTest : public ::testing::Test {
protected:
    // The name is the same on each call, so a later case in a loop overwrites the file of the case
    // before it.
    std::string File(const std::string& content)
    {
        std::string path = dir / "edit.ini";
        test::WriteFile(path, content);
        return path;
    }
    // Sorted, because directory_iterator gives its entries in no fixed order. Staged files would
    // be listed too, which is how a leftover shows.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    test::TempDir dir;
};

// A null value asks for the key to be deleted, and a null key for the whole section. The file
// texts are std::string so that they can hold NUL bytes, which the UTF-16 cases need.
struct EditCase {
    const char* name;
    std::string before;
    const char* section;
    const char* key;
    const char* value;
    std::string after;
};

TEST_F(ProfilePosixTest, EditsTouchOnlyTheirLines)
{
    // Odd spacing, comments inside and after sections, single and double blank lines and bare LF
    // ends: a writer that tidied up anything would change some byte of this.
    const std::string styled = "; header\n[Alpha]\n  a = 1  \n; inner\nb=2\n\n[Beta]\nc=3\n\n\n; tail\n";
    // New lines take the line end and the encoding the file already has; a new or empty file gets
    // CR LF. Replacing keeps what stands before the old value and drops the blanks after it, so "
    // a = 1  " becomes "  a = X". With an empty value the blanks after '=' go as well: "k=   "
    // becomes "k=v". A section reaches to the next header, so deleting Beta takes the tail comment
    // with it. In the UTF-8 file the argument byte E9 is stored as C3 A9, in UTF-16LE as E9 00.
    const std::vector<EditCase> cases = {
        {"replace keeps spacing before the value", styled, "alpha", "A", "X",
         "; header\n[Alpha]\n  a = X\n; inner\nb=2\n\n[Beta]\nc=3\n\n\n; tail\n"},
        {"add after the last line that is not blank", styled, "Alpha", "z", "new",
         "; header\n[Alpha]\n  a = 1  \n; inner\nb=2\nz=new\n\n[Beta]\nc=3\n\n\n; tail\n"},
        {"add after trailing comments", styled, "Beta", "z", "new",
         "; header\n[Alpha]\n  a = 1  \n; inner\nb=2\n\n[Beta]\nc=3\n\n\n; tail\nz=new\n"},
        {"new section at the end", styled, "Gamma", "g", "1", styled + "[Gamma]\ng=1\n"},
        {"delete a key", styled, "Alpha", "b", nullptr,
         "; header\n[Alpha]\n  a = 1  \n; inner\n\n[Beta]\nc=3\n\n\n; tail\n"},
        {"delete a section up to the next header", styled, "Alpha", nullptr, nullptr,
         "; header\n[Beta]\nc=3\n\n\n; tail\n"},
        {"delete the last section", styled, "Beta", nullptr, nullptr, "; header\n[Alpha]\n  a = 1  \n; inner\nb=2\n\n"},
        {"empty value replaced", "[S]\r\nk=   \r\n", "S", "k", "v", "[S]\r\nk=v\r\n"},
        {"line without '='", "[S]\r\nbare  \r\nk=v\r\n", "S", "bare", "now", "[S]\r\nbare=now\r\nk=v\r\n"},
        {"key into an empty last section", "[S]\r\nk=v\r\n[E]", "E", "k", "v", "[S]\r\nk=v\r\n[E]\r\nk=v\r\n"},
        {"no final line end", "[S]\r\nk=v", "S", "k2", "v2", "[S]\r\nk=v\r\nk2=v2\r\n"},
        {"no final line end, new section", "[S]\nk=v", "T", "k", "v", "[S]\nk=v\n[T]\nk=v\n"},
        {"CR file", "[S]\rk=v\r", "S", "k2", "v2", "[S]\rk=v\rk2=v2\r"},
        {"top section", "a=1\r\n\r\n[S]\r\n", "", "b", "2", "a=1\r\nb=2\r\n\r\n[S]\r\n"},
        {"top section, none yet", "[S]\n", "", "b", "2", "b=2\n[S]\n"},
        {"new file", "", "Sec", "Key", "Value", "[Sec]\r\nKey=Value\r\n"},
        {"leading blanks dropped, trailing kept", "[S]\r\n", "  S2 ", "  k ", "  v ", "[S]\r\n[S2 ]\r\nk =v \r\n"},
        {"NUL bytes kept", "[S]\r\nk=a\0b\r\n"s, "S", "k2", "v", "[S]\r\nk=a\0b\r\nk2=v\r\n"s},
        {"UTF-8 file gets UTF-8", "\xEF\xBB\xBF[S]\r\nh=\xC3\xA9\r\n", "S", "k", "\xE9\x80",
         "\xEF\xBB\xBF[S]\r\nh=\xC3\xA9\r\nk=\xC3\xA9\xE2\x82\xAC\r\n"},
        {"UTF-8 mark alone", "\xEF\xBB\xBF", "S", "k", "v", "\xEF\xBB\xBF[S]\r\nk=v\r\n"},
        {"UTF-16 file stays UTF-16", "\xFF\xFE[\0S\0]\0\n\0\x3D\xD8\x00\xDE\n\0"s, "S", "k", "\xE9",
         "\xFF\xFE[\0S\0]\0\n\0\x3D\xD8\x00\xDE\n\0k\0=\0\xE9\0\n\0"s},
        {"UTF-16BE file stays UTF-16BE", "\xFE\xFF\0[\0S\0]\0\r\0\n\xD8\x3D\xDE\x00\0\r\0\n"s, "S", "k", "\xE9\x80",
         "\xFE\xFF\0[\0S\0]\0\r\0\n\xD8\x3D\xDE\x00\0\r\0\n\0k\0=\0\xE9\x20\xAC\0\r\0\n"s},
    };
    for (const EditCase& c : cases) {
        std::string path = File(c.before);
        // A failed write ends the test here, since the bytes compared next would be those of the
        // untouched file.
        ASSERT_TRUE(sys::WritePrivateProfileStringA(c.section, c.key, c.value, path.c_str())) << c.name;
        EXPECT_EQ(test::ReadFile(path), c.after) << c.name;
    }
}

TEST_F(ProfilePosixTest, Utf8IsReadInCodePage1252)
{
    // The mark at the start is what makes the reader decode the bytes as UTF-8 and convert them; a
    // file without one gives its bytes unchanged.
    std::string path = File(
        "\xEF\xBB\xBF[S]\r\neuro=\xE2\x82\xAC\r\nundefined=\xC2\x81\r\nomega=\xCE\xA9\r\n"
        "bad=a\xFF\xC3z\r\ncut=a\xE2\x82z\r\nsurrogate=\xED\xA0\x80\r\n");
    // U+20AC has the code 0x80 in code page 1252.
    EXPECT_EQ(Value(path, "S", "euro"), "\x80");
    // The code page gives 0x81 no character, so U+0081 passes as the byte of the same number.
    EXPECT_EQ(Value(path, "S", "undefined"), "\x81");
    EXPECT_EQ(Value(path, "S", "omega"), "?");  // Windows would give a look-alike, "O"
    // FF can start no sequence, and C3 lacks its second byte because z follows. Each gives one
    // '?', and the z is not swallowed.
    EXPECT_EQ(Value(path, "S", "bad"), "a??z");
    // E2 82 is the start of a three-byte sequence that breaks off, and the two bytes together give
    // a single '?'.
    EXPECT_EQ(Value(path, "S", "cut"), "a?z");
    // ED A0 80 would be the surrogate U+D800, which UTF-8 does not allow. A0 cannot follow ED, so
    // the three bytes are three separate errors, unlike the cut sequence above.
    EXPECT_EQ(Value(path, "S", "surrogate"), "???");
}

TEST_F(ProfilePosixTest, ReplacingKeepsModeOwnerAndGroupAndLeavesNoTemporary)
{
    std::string path = File("[S]\r\nk=old\r\n");
    // A mode that a newly made file would hardly get by itself: with the common umask of 022 it
    // would be 0644. A replacement that forgot the old mode therefore shows.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    // Giving a file to another owner takes root, so owner and group are checked in root runs only.
    bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(path.c_str(), 4321, 8765), 0);
    }
    // A leftover under the staged file's own name must neither stop the write nor survive it.
    test::WriteFile(dir / ".wdk~", "left by a killed run");

    ASSERT_TRUE(sys::WritePrivateProfileStringA("S", "k", "new", path.c_str()));

    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(info.st_uid, 4321u);
        EXPECT_EQ(info.st_gid, 8765u);
    }
    EXPECT_EQ(test::ReadFile(path), "[S]\r\nk=new\r\n");
    // One name left means that both the planted leftover and this write's own staged file are
    // gone.
    EXPECT_EQ(Names(), (std::vector<std::string>{"edit.ini"}));
}

TEST_F(ProfilePosixTest, ALinkAtTheNameIsReplacedNotWrittenThrough)
{
    // A second directory for the targets, so that Names() at the end lists just what happened
    // beside the links.
    test::TempDir elsewhere;
    std::string outside = elsewhere / "outside.ini";
    test::WriteFile(outside, "[S]\r\nk=old\r\n");
    ASSERT_EQ(chmod(outside.c_str(), 0604), 0);
    std::string link = dir / "link.ini";
    ASSERT_EQ(symlink(outside.c_str(), link.c_str()), 0);
    std::string dangling = dir / "dangling.ini";
    // Opening this link for writing with O_CREAT would create missing.ini in the other directory.
    ASSERT_EQ(symlink((elsewhere / "missing.ini").c_str(), dangling.c_str()), 0);

    ASSERT_TRUE(sys::WritePrivateProfileStringA("S", "k", "new", link.c_str()));
    ASSERT_TRUE(sys::WritePrivateProfileStringA("S", "k", "new", dangling.c_str()));

    struct stat info;
    // lstat looks at the name itself. stat would follow a link that was still there and report a
    // regular file all the same.
    ASSERT_EQ(lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0604u) << "the mode of the file that was read";
    // The old content was read through the link, and the result was put in the link's place, while
    // the target keeps k=old.
    EXPECT_EQ(test::ReadFile(link), "[S]\r\nk=new\r\n");
    EXPECT_EQ(test::ReadFile(outside), "[S]\r\nk=old\r\n");
    ASSERT_EQ(lstat(dangling.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(test::ReadFile(dangling), "[S]\r\nk=new\r\n");
    EXPECT_FALSE(test::Exists(elsewhere / "missing.ini"));
    EXPECT_EQ(Names(), (std::vector<std::string>{"dangling.ini", "link.ini"}));
}

TEST_F(ProfilePosixTest, AKeyGoesBeforeAnyRunOfBlankLines)
{
    // Blank lines past the writer's block size move up as a whole.
    std::string blanks;
    // Every third line holds a blank and a tab: 10000 lines of 4 bytes and 20000 of 2 make 80000
    // bytes. Lines of white space must count as blank for the new key to land before the whole
    // run.
    for (int i = 0; i < 30000; ++i) blanks += i % 3 ? "\r\n" : " \t\r\n";
    std::string path = File("[S]\r\na=1\r\n" + blanks + "[T]\r\nb=2\r\n");
    ASSERT_TRUE(sys::WritePrivateProfileStringA("S", "new", "v", path.c_str()));
    EXPECT_EQ(test::ReadFile(path), "[S]\r\na=1\r\nnew=v\r\n" + blanks + "[T]\r\nb=2\r\n");
}

TEST_F(ProfilePosixTest, ReadOnlyMeansReadOnlyForRootToo)
{
    std::string path = File("[S]\r\nk=old\r\n");
    // Replacing a file by renaming needs write permission on the directory, not on the file, and
    // root passes the permission checks anyway. The refusal therefore has to come from looking at
    // the file's mode.
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    EXPECT_FALSE(sys::WritePrivateProfileStringA("S", "k", "new", path.c_str()));
    EXPECT_EQ(test::ReadFile(path), "[S]\r\nk=old\r\n");
}

// A file that is there but cannot be read is no empty profile: the read
// gives the default with the system's reason, and a write leaves it alone.
// Root reads any file, so the unreadable one is read as the user nobody.
TEST_F(ProfilePosixTest, AnUnreadableFileIsAFailureWithItsReason)
{
    const struct {
        const char* what;
        bool directory;
        int error;
    } rows[] = {
        {"a file without read permission", false, EACCES},
        {"a directory at its name", true, EISDIR},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::string path = dir / "edit.ini";
        // Both rows use one name, and the file of the first would be in the way of the directory
        // of the second.
        std::filesystem::remove_all(path);
        if (row.directory) {
            std::filesystem::create_directory(path);
        } else {
            test::WriteFile(path, "[S]\r\nk=old\r\n");
            // Write permission without read permission, so that it is the read that fails.
            ASSERT_EQ(chmod(path.c_str(), 0200), 0);
        }
        // The user nobody must be able to reach the file and create others beside it; otherwise
        // the write could fail for the directory's sake.
        ASSERT_EQ(chmod(dir.Text().c_str(), 0777), 0);
        bool root = geteuid() == 0;
        if (root) {
            // Just the effective user changes. The real one stays root, which is what allows the
            // switch back below.
            ASSERT_EQ(seteuid(65534), 0);
        }
        std::string value = Value(path, "S", "k");
        // Taken before the write, which may leave a reason of its own.
        std::string reason = failure::LastReason();
        BOOL written = sys::WritePrivateProfileStringA("S", "k", "new", path.c_str());
        // Root comes back before the checks, so that chmod, the reading back and the cleanup run
        // with full rights.
        if (root) {
            ASSERT_EQ(seteuid(0), 0);
        }
        EXPECT_EQ(value, "<none>");
        EXPECT_EQ(reason, std::strerror(row.error));
        EXPECT_FALSE(written);
        if (!row.directory) {
            // The owner needs read permission again to see that the bytes are unchanged.
            ASSERT_EQ(chmod(path.c_str(), 0600), 0);
            EXPECT_EQ(test::ReadFile(path), "[S]\r\nk=old\r\n");
        }
    }
}

// A line of any length passes in pieces: its name, value or header is
// found however far the parts that decide it lie apart, and an edit keeps
// every byte of the lines it does not change. A file of any size is a
// profile.
TEST_F(ProfilePosixTest, LongLinesAndLargeFiles)
{
    // Each far past one read (64 KiB); the last case is a profile of one
    // 15 MiB line.
    const size_t long_ = 1 << 20;
    // 1 << 20 is 1048576 bytes, sixteen reads of 64 KiB, so a bracket, '=' or value lies many
    // reads after the start of its line.
    const std::string blanks(long_, ' ');
    const std::string xs(long_, 'x');
    struct Case {
        const char* name;
        std::string file;
        std::string section, key, expected;
    } const cases[] = {
        {"a header padded inside its brackets", "[S" + blanks + "]\r\nk=v\r\n", "S", "k", "v"},
        {"a name padded before its '='", "[S]\r\nk" + blanks + "=v\r\n", "S", "k", "v"},
        {"a value padded before its text", "[S]\r\nk=" + blanks + "v" + blanks + "\r\n", "S", "k", "v"},
        {"a quoted value cut to the buffer", "[S]\r\nk=\"" + xs + "\"\r\n", "S", "k", std::string(255, 'x')},
        {"a long name is no shorter one", "[S]\r\nk" + xs + "=v\r\nk=w\r\n", "S", "k", "w"},
        {"a long header is no shorter one", "[S" + xs + "]\r\nk=v\r\n[S]\r\nk=w\r\n", "S", "k", "w"},
        {"a long line ends at its NUL", "[S]\r\nk=v\0"s + xs + "\r\n", "S", "k", "v"},
        {"after one long line of text", std::string(15 << 20, 'x') + "\r\n[S]\r\nk=v\r\n", "S", "k", "v"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = File(c.file);
        EXPECT_EQ(Value(path, c.section.c_str(), c.key.c_str()), c.expected);
        // S is the last section in each case, so the new line lands at the end of the file.
        ASSERT_TRUE(sys::WritePrivateProfileStringA("S", "new", "1", path.c_str()));
        EXPECT_EQ(Value(path, "S", "new"), "1");
        std::string after = test::ReadFile(path);
        // The added line "new=1\r\n" has 7 bytes.
        EXPECT_EQ(after.size(), c.file.size() + 7);
        // The insertion point lies past the middle of the file, so the first half must match byte
        // for byte.
        EXPECT_EQ(after.compare(0, c.file.size() / 2, c.file, 0, c.file.size() / 2), 0);
    }

    // 64 MiB of NUL bytes after the entries: one line of them.
    std::string path = File("[S]\r\nk=v\r\n");
    // resize_file fills the added length with zero bytes, which hold no line break.
    std::filesystem::resize_file(path, 64 * 1024 * 1024);
    EXPECT_EQ(Value(path, "S", "k"), "v");
    EXPECT_TRUE(sys::WritePrivateProfileStringA("S", "k", "w", path.c_str()));
    EXPECT_EQ(Value(path, "S", "k"), "w");
    // "w" is as long as "v", so the size stays at exactly 67108864 bytes if the NUL bytes are
    // carried over.
    EXPECT_EQ(std::filesystem::file_size(path), 64u * 1024 * 1024);
}

}  // namespace
#endif
