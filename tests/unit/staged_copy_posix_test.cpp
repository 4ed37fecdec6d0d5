// Replacing targets where a POSIX file system can hold links, FIFOs,
// owners and permission bits.
#ifndef _WIN32
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "../faults/faults.h"
#include "engine/copy_file.h"
#include "platform/stage.h"
#include "platform/sys.h"
#include "platform/undo_files.h"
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

// Where the owner and group cannot be kept (a run that may not give files
// away), no group or other account gets access to the new content.
TEST_F(PosixStagedCopyTest, AnExistingTargetKeepsItsModeOwnerAndGroup)
{
    test::WriteFile(dir / "source", "new content");
    chmod((dir / "source").c_str(), 0777);
    struct {
        const char* name;
        mode_t before;
        mode_t after;
        mode_t afterOwnerLost;
    } rows[] = {
        {"private", 0600, 0600, 0600},
        {"group", 0640, 0640, 0600},
        {"executable", 0750, 0750, 0700},
        {"read-only", 0444, 0644, 0600},  // owner write from the second chance
        {"setgid", 02755, 02755, 0700},
    };
    bool root = geteuid() == 0;
    for (bool ownerKept : {true, false}) {
        // Only a file of another owner asks for a change of owner: one the
        // running user made already has it, and an ordinary user can make
        // no other.
        if (!ownerKept && !root) continue;
        for (const auto& row : rows) {
            std::string label = std::string(row.name) + (ownerKept ? "" : ", owner not kept");
            std::string target = dir / row.name;
            test::WriteFile(target, "installed bytes");
            if (root) {
                ASSERT_EQ(chown(target.c_str(), 65534, 65534), 0);
            }
            ASSERT_EQ(chmod(target.c_str(), row.before), 0);
            struct stat before = Stat(target);
            if (!ownerKept) faults::Arm(faults::Kind::chown, 1);
            EXPECT_TRUE(Copy(dir / "source", target)) << label;
            faults::Arm(faults::Kind::open, 0);
            struct stat after = Stat(target);
            EXPECT_EQ(test::ReadFile(target), "new content") << label;
            EXPECT_EQ(after.st_mode & 07777, ownerKept ? row.after : row.afterOwnerLost) << label;
            if (ownerKept) {
                EXPECT_EQ(after.st_uid, before.st_uid) << label;
                EXPECT_EQ(after.st_gid, before.st_gid) << label;
            }
        }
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
        INT staged = stage::OpenAhead(source, &target[0], &info);
        ASSERT_GE(staged, 0) << label;
        EXPECT_GT(sys::LZCopy(source, staged), 0) << label;
        sys::LZClose(source);
        if (row.installed) chmod(target.c_str(), 0444);
        fs::rename(t, moved);
        if (std::string(row.how) == "linked")
            fs::create_directory_symlink(dir.Path() / "elsewhere", t);
        else
            fs::create_directory(t);
        BOOL committed = stage::Commit(staged);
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

// What stands at a temporary's name never stands in a copy's way and is
// never followed: names are the run's own. A regular file left there by a
// run that is gone (its lock free) is removed; one a run holds, a link
// (also to a read-only file elsewhere) and a directory are left alone. With
// files without a name and on a file system that has none.
TEST_F(PosixStagedCopyTest, TemporariesAreTheRunsOwnAndOthersAreLeftOrRemovedAsEntries)
{
    test::TempDir elsewhere;
    test::WriteFile(elsewhere / "victim", "not ours");
    chmod((elsewhere / "victim").c_str(), 0444);
    test::WriteFile(dir / "source", "new content");
    for (bool unnamed : {true, false}) {
        std::string label = unnamed ? "without a name" : "named";
        fs::path t = dir.Path() / (unnamed ? "unnamed" : "named");
        fs::create_directory(t);
        fs::create_symlink(elsewhere / "victim", t / ".wdk~");
        fs::create_directory_symlink(elsewhere.Path(), t / ".wdk~1.0000000000000000.1");
        fs::create_directory(t / ".wdk~dir");
        test::WriteFile((t / ".wdk~dir/inside").string(), "x");
        test::WriteFile((t / ".wdk~gone").string(), "left by a killed run");
        test::WriteFile((t / ".wdk~live").string(), "another run's");
        int held = open((t / ".wdk~live").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(flock(held, LOCK_EX), 0);
        test::WriteFile((t / "installed").string(), "installed bytes");

        faults::RefuseUnnamedFiles(!unnamed);
        EXPECT_TRUE(Copy(dir / "source", (t / "installed").string())) << label;
        EXPECT_TRUE(Copy(dir / "source", (t / "new").string())) << label;
        faults::RefuseUnnamedFiles(false);
        close(held);

        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(t)) names.insert(entry.path().filename().string());
        EXPECT_EQ(names, (std::set<std::string>{".wdk~", ".wdk~1.0000000000000000.1", ".wdk~dir", ".wdk~live",
                                                "installed", "new"}))
            << label;
        EXPECT_EQ(test::ReadFile((t / "installed").string()), "new content") << label;
        EXPECT_EQ(test::ReadFile((t / "new").string()), "new content") << label;
        EXPECT_EQ(test::ReadFile((t / ".wdk~live").string()), "another run's") << label;
        EXPECT_EQ(test::ReadFile((t / ".wdk~dir/inside").string()), "x") << label;
    }
    EXPECT_EQ(test::ReadFile(elsewhere / "victim"), "not ours");
    EXPECT_EQ(Stat(elsewhere / "victim").st_mode & 07777, 0444u);
    EXPECT_TRUE(capture.Messages().empty());
}

// A staged file has no name in its directory until its commit, new target
// or replaced one, where the file system makes files without a name; where
// it makes none, the file is written under a temporary name instead.
TEST_F(PosixStagedCopyTest, AStagedFileHasNoNameUntilItLandsWhereTheFileSystemAllows)
{
    const struct {
        bool unnamed;
        bool replacing;
        std::size_t temporaries;  // entries of temporary names while staged
    } rows[] = {{true, false, 0}, {true, true, 0}, {false, false, 1}, {false, true, 1}};
    test::WriteFile(dir / "source", "new content");
    for (const auto& row : rows) {
        std::string label = std::string(row.unnamed ? "without a name" : "named") +
                            (row.replacing ? ", replacing" : ", new");
        fs::path t = dir.Path() / (std::string(row.unnamed ? "u" : "n") + (row.replacing ? "r" : "n"));
        fs::create_directory(t);
        std::string target = (t / "target").string();
        if (row.replacing) test::WriteFile(target, "installed bytes");
        faults::RefuseUnnamedFiles(!row.unnamed);
        std::string source = dir / "source";
        OFSTRUCT info = {};
        INT from = sys::LZOpenFileA(&source[0], &info, OF_READ);
        ASSERT_GE(from, 0) << label;
        INT staged = stage::Open(from, &target[0], &info);
        ASSERT_GE(staged, 0) << label;
        EXPECT_GT(sys::LZCopy(from, staged), 0) << label;
        sys::LZClose(from);
        std::size_t temporaries = 0;
        for (const auto& entry : fs::directory_iterator(t))
            temporaries += entry.path().filename().string().rfind(".wdk~", 0) == 0;
        EXPECT_EQ(temporaries, row.temporaries) << label;
        EXPECT_EQ(fs::exists(target), row.replacing) << label;
        EXPECT_TRUE(stage::Commit(staged)) << label;
        sys::LZClose(staged);
        faults::RefuseUnnamedFiles(false);
        EXPECT_EQ(test::ReadFile(target), "new content") << label;
        EXPECT_EQ(std::distance(fs::directory_iterator(t), fs::directory_iterator()), 1) << label;
    }
}

// Two stagers in one directory at once, as two runs sharing it are: each
// file lands whole, the one committed last in place of a target both wrote.
TEST_F(PosixStagedCopyTest, TwoStagersInOneDirectoryAtOnceBothLand)
{
    for (bool unnamed : {true, false}) {
        std::string label = unnamed ? "without a name" : "named";
        fs::path t = dir.Path() / (unnamed ? "unnamed" : "named");
        fs::create_directory(t);
        test::WriteFile((t / "shared").string(), "installed bytes");
        const char* contents[] = {"first run's", "second run's", "third, another file"};
        std::string targets[] = {(t / "shared").string(), (t / "shared").string(), (t / "other").string()};
        INT staged[3];
        faults::RefuseUnnamedFiles(!unnamed);
        for (int i = 0; i < 3; ++i) {
            std::string source = dir / ("source" + std::to_string(i));
            test::WriteFile(source, contents[i]);
            OFSTRUCT info = {};
            INT from = sys::LZOpenFileA(&source[0], &info, OF_READ);
            ASSERT_GE(from, 0);
            staged[i] = stage::Open(from, &targets[i][0], &info);
            ASSERT_GE(staged[i], 0) << label << " " << i;
            EXPECT_GT(sys::LZCopy(from, staged[i]), 0) << label << " " << i;
            sys::LZClose(from);
        }
        for (int i : {1, 0, 2}) {
            EXPECT_TRUE(stage::Commit(staged[i])) << label << " " << i;
            sys::LZClose(staged[i]);
        }
        faults::RefuseUnnamedFiles(false);
        EXPECT_EQ(test::ReadFile(targets[0]), contents[0]) << label;
        EXPECT_EQ(test::ReadFile(targets[2]), contents[2]) << label;
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(t)) names.insert(entry.path().filename().string());
        EXPECT_EQ(names, (std::set<std::string>{"other", "shared"})) << label;
    }
}

// The ACL in its extended attribute's form: the owner rw, user 65534 rw,
// the group r, the mask rw, others nothing. The file's group bits show the
// mask (rw), not the group's own rights (r).
std::vector<char> AclOfGroupReadAndAnotherUserReadWrite()
{
    const struct {
        std::uint16_t tag;
        std::uint16_t rights;
        std::uint32_t id;
    } entries[] = {{0x01, 6, 0xffffffff}, {0x02, 6, 65534}, {0x04, 4, 0xffffffff}, {0x10, 6, 0xffffffff},
                   {0x20, 0, 0xffffffff}};
    std::vector<char> acl(4 + sizeof entries);
    const std::uint32_t version = 2;
    std::memcpy(acl.data(), &version, 4);
    std::memcpy(acl.data() + 4, entries, sizeof entries);
    return acl;
}

std::string Attribute(const std::string& path, const char* name)
{
    char value[256];
    ssize_t size = lgetxattr(path.c_str(), name, value, sizeof value);
    return size < 0 ? "<none>" : std::string(value, static_cast<std::size_t>(size));
}

// A replaced file keeps its ACL and extended attributes, so no account
// gains rights; a capability is not carried to the new executable. Where
// the ACL cannot be set, the group gets its own rights, not the mask's.
TEST_F(PosixStagedCopyTest, AReplacedFileKeepsItsAclAndAttributesButNoCapability)
{
    const bool root = geteuid() == 0;
    test::WriteFile(dir / "source", "new content");
    std::string target = dir / "acl.ini";
    test::WriteFile(target, "installed bytes");
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    std::vector<char> acl = AclOfGroupReadAndAnotherUserReadWrite();
    ASSERT_EQ(setxattr(target.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0);
    ASSERT_EQ(setxattr(target.c_str(), "user.note", "kept", 4, 0), 0);
    if (root) {
        // VFS_CAP_REVISION_2 with CAP_NET_RAW (13) permitted and effective.
        const std::uint32_t capability[5] = {0x02000001, 1u << 13, 0, 0, 0};
        ASSERT_EQ(setxattr(target.c_str(), "security.capability", capability, sizeof capability, 0), 0);
        ASSERT_EQ(setxattr(target.c_str(), "trusted.note", "root's", 6, 0), 0);
    }
    ASSERT_EQ(Stat(target).st_mode & 07777, 0660u) << "the mask in the group bits";

    EXPECT_TRUE(Copy(dir / "source", target));
    EXPECT_EQ(test::ReadFile(target), "new content");
    EXPECT_EQ(Attribute(target, "system.posix_acl_access"), std::string(acl.begin(), acl.end()));
    EXPECT_EQ(Stat(target).st_mode & 07777, 0660u);
    EXPECT_EQ(Attribute(target, "user.note"), "kept");
    EXPECT_EQ(Attribute(target, "security.capability"), "<none>");
    if (root) {
        EXPECT_EQ(Attribute(target, "trusted.note"), "root's");
    }

    // Other bytes, so that the copy is made again.
    test::WriteFile(dir / "source", "newer content");
    faults::ArmFor(faults::Kind::xattr, "system.posix_acl_access");
    EXPECT_TRUE(Copy(dir / "source", target)) << "the ACL cannot be set";
    faults::Arm(faults::Kind::open, 0);
    EXPECT_EQ(Attribute(target, "system.posix_acl_access"), "<none>");
    EXPECT_EQ(Stat(target).st_mode & 07777, 0640u) << "the group's own rights";
    EXPECT_EQ(Attribute(target, "user.note"), "kept");
}

// A commit told to keep the file it replaces swaps its new file in and
// leaves the old one, the same inode, under the kept name; it never takes
// a kept name from something already there; where the file in place is no
// longer the one recorded it swaps back and fails; and where names cannot
// be swapped it has the file kept by itself first, then replaces as
// without. The target is its old file or its new one throughout.
TEST_F(PosixStagedCopyTest, ACommitThatKeepsTheFileItReplaces)
{
    enum class Case { kept, planted, replacedMeanwhile, cannotSwap, unnamed };
    struct {
        const char* label;
        Case what;
    } rows[] = {
        {"kept by the swap", Case::kept},
        {"a file planted at the kept name", Case::planted},
        {"the file in place replaced since it was recorded", Case::replacedMeanwhile},
        {"a file system that cannot swap", Case::cannotSwap},
        {"a staged file without a name", Case::unnamed},
    };
    test::WriteFile(dir / "source", "new content");
    int index = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        fs::path folder = dir.Path() / ("t" + std::to_string(index++));
        fs::create_directory(folder);
        std::string target = (folder / "f.dll").string();
        std::string kept = (folder / ".wdk-kept~test-0").string();
        test::WriteFile(target, "installed bytes");
        ino_t installed = Stat(target).st_ino;
        faults::RefuseUnnamedFiles(row.what != Case::unnamed);
        faults::RefuseSwaps(row.what == Case::cannotSwap ? EINVAL : 0);

        stage::Keeping keeping;
        keeping.keptPath = kept;
        ASSERT_TRUE(undo::ReadState(target.c_str(), &keeping.state));
        bool swapped = false;
        bool keptNow = false;
        keeping.swapped = [&swapped] { swapped = true; };
        keeping.keepNow = [&keptNow, &target, &kept] {
            keptNow = link(target.c_str(), kept.c_str()) == 0;
            return keptNow ? TRUE : FALSE;
        };
        stage::SetKeeper([&keeping, &target](LPCSTR name, stage::Keeping* out) {
            if (name != target) return FALSE;
            *out = keeping;
            return TRUE;
        });
        if (row.what == Case::planted) test::WriteFile(kept, "planted");

        OFSTRUCT info = {};
        INT source = sys::LZOpenFileA(const_cast<LPSTR>((dir / "source").c_str()), &info, OF_READ);
        ASSERT_GE(source, 0);
        std::string name = target;
        INT staged = stage::Open(source, &name[0], &info);
        ASSERT_GE(staged, 0);
        EXPECT_GT(sys::LZCopy(source, staged), 0);
        sys::LZClose(source);
        if (row.what == Case::replacedMeanwhile) {
            test::WriteFile((folder / "other").string(), "another program's");
            fs::rename(folder / "other", target);
        }
        BOOL committed = stage::Commit(staged);
        sys::LZClose(staged);
        stage::SetKeeper(nullptr);
        faults::RefuseSwaps(0);
        faults::RefuseUnnamedFiles(false);

        switch (row.what) {
        case Case::kept:
        case Case::unnamed:
        case Case::cannotSwap:
            EXPECT_TRUE(committed);
            EXPECT_EQ(test::ReadFile(target), "new content");
            EXPECT_EQ(test::ReadFile(kept), "installed bytes");
            EXPECT_EQ(Stat(kept).st_ino, installed) << "the old file itself is kept";
            EXPECT_EQ(swapped, row.what != Case::cannotSwap);
            EXPECT_EQ(keptNow, row.what == Case::cannotSwap);
            break;
        case Case::planted:
            EXPECT_FALSE(committed);
            EXPECT_EQ(test::ReadFile(target), "installed bytes");
            EXPECT_EQ(test::ReadFile(kept), "planted");
            EXPECT_FALSE(swapped);
            break;
        case Case::replacedMeanwhile:
            EXPECT_FALSE(committed);
            EXPECT_EQ(test::ReadFile(target), "another program's");
            EXPECT_FALSE(test::Exists(kept));
            EXPECT_FALSE(swapped);
            break;
        }
        std::set<std::string> left;
        for (const auto& entry : fs::directory_iterator(folder)) left.insert(entry.path().filename().string());
        std::set<std::string> expected = {"f.dll"};
        if (row.what != Case::replacedMeanwhile) expected.insert(".wdk-kept~test-0");
        EXPECT_EQ(left, expected) << "a temporary or a name is left";
    }
}

}  // namespace
#endif
