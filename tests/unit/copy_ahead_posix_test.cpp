// Tree copies with the next files copied ahead on helper threads, against
// the same copies made one file at a time: the messages, the events the log
// hears (each change among them), and every entry of the targets (name,
// type, mode, bytes) must be equal, with no temporary file left, over the
// example update and over a tree with a failure placed at its first,
// second, a middle and its last entry, and in a subdirectory; and over a
// second copy onto what the first left, where most files are unchanged.
#ifndef _WIN32
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/copy_tree.h"
#include "engine/paths.h"
#include "engine/post_update.h"
#include "engine/report.h"
#include "platform/sys.h"
#include "test_support.h"
#include "tests/support/afx_testing.h"
#include "../faults/faults.h"

namespace fs = std::filesystem;

namespace {

// What the log and the progress line hear of the copies.
class Heard : public CUpdateListener {
public:
    void OnStageBegin(LPCSTR stage) override { events.push_back(std::string("begin ") + stage); }
    void OnStageEnd(LPCSTR stage, const StageTally& tally, BOOL completed) override
    {
        events.push_back(std::string("end ") + stage + (completed ? " completed " : " stopped ") + Tally(tally));
    }
    void OnFileBegin(LPCSTR, LPCSTR target, const StageTally& tally) override
    {
        events.push_back(std::string("file ") + target + " after " + Tally(tally));
    }
    void OnWarning(LPCSTR text, LPCSTR) override { events.push_back(std::string("warning ") + text); }
    void OnChange(Change change, LPCSTR path, LPCSTR detail) override
    {
        events.push_back("change " + ChangeText(change, path, detail));
    }

    std::vector<std::string> events;

private:
    static std::string Tally(const StageTally& tally)
    {
        return std::to_string(tally.filesCopied) + "/" + std::to_string(tally.filesExpanded) + "/" +
               std::to_string(tally.filesKept) + "/" + std::to_string(tally.directoriesMade) + "/" +
               std::to_string(tally.bytesWritten);
    }
};

struct Outcome {
    std::vector<std::string> messages;
    std::vector<std::string> events;
    std::map<std::string, std::string> entries;  // relative path: type, mode and bytes
    long links = 0;                              // files staged ahead on the helpers
};

// Every entry below root, dot names included.
std::map<std::string, std::string> Entries(const fs::path& root)
{
    std::map<std::string, std::string> entries;
    if (!fs::exists(root)) return entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        struct stat info;
        lstat(entry.path().c_str(), &info);
        std::string what = std::to_string(info.st_mode);
        if (entry.is_regular_file()) what += " " + test::ReadFile(entry.path());
        entries[fs::relative(entry.path(), root).string()] = what;
    }
    return entries;
}

// Runs `copy` with `threads` helpers ("0": one file at a time), after the
// fault `arm` is armed; the directory `root` is made afresh by `layOut`.
Outcome RunCopy(const char* threads, const fs::path& root, const std::function<void()>& layOut,
            const std::function<void()>& arm, const std::function<void()>& copy)
{
    fs::remove_all(root);
    fs::create_directories(root);
    layOut();
    setenv("WENDRAKE_COPY_THREADS", threads, 1);
    Outcome outcome;
    {
        test::MessageCapture capture;
        Heard heard;
        report::SetListeners({&heard});
        fs::path start = fs::current_path();
        arm();
        copy();
        outcome.links = faults::UnnamedMadeElsewhere();
        faults::Arm(faults::Kind::open, 0);
        sys::SetCurrentDirectoryA(start.string().c_str());
        report::SetListeners({});
        outcome.messages = capture.Messages();
        outcome.events = heard.events;
    }
    unsetenv("WENDRAKE_COPY_THREADS");
    outcome.entries = Entries(root);
    return outcome;
}

void ExpectEqual(const Outcome& serial, const Outcome& ahead, const std::string& label)
{
    EXPECT_EQ(ahead.messages, serial.messages) << label;
    EXPECT_EQ(ahead.events, serial.events) << label;
    EXPECT_EQ(ahead.entries, serial.entries) << label;
    for (const auto& entry : ahead.entries)
        EXPECT_EQ(fs::path(entry.first).filename().string().rfind(".wdk~", 0), std::string::npos)
            << label << ": " << entry.first << " left";
    EXPECT_EQ(serial.links, 0) << label;
}

// A directory of files whose names collide (by letter case, and by the name
// a compressed file expands to), a read-only file replaced by a later entry,
// a file past the first block, a subdirectory between files; the entries in
// their enumeration order.
struct Tree {
    fs::path root;
    std::string source = (root / "update").string();
    std::string target = (root / "installed").string();

    void Put(const std::string& name, const std::string& content) const
    {
        fs::create_directories(fs::path(source + "/" + name).parent_path());
        test::WriteFile(source + "/" + name, content);
    }
    void LayOut() const
    {
        Put("a.txt", "<a.txt>");
        Put("DUP.TXT", "<DUP.TXT> upper");
        Put("dup.txt", "<dup.txt> lower, replaces DUP.TXT");
        Put("dup.tx_", test::Szdd("<dup.tx_> expanded, replaces both", 't'));
        for (int i = 0; i < 12; ++i) Put("f" + std::to_string(10 + i) + ".txt", "<f" + std::to_string(10 + i) + ">");
        Put("g.bin", "<g.bin>" + std::string(200 * 1024, 'g'));
        Put("ro.txt", "<ro.txt> read-only");
        fs::permissions(source + "/ro.txt", fs::perms::owner_read | fs::perms::group_read);
        Put("ro.tx_", test::Szdd("<ro.tx_> replaces the read-only one", 't'));
        Put("sub/s1.txt", "<s1>");
        Put("sub/s2.tx_", test::Szdd("<s2> expanded", 't'));
        Put("sub/s3.txt", "<s3>");
        Put("zz.txt", "<zz.txt> last");
        fs::create_directories(target);
        fs::create_symlink(source + "/f12.txt", target + "/f12.txt");  // the source itself: left alone
        test::WriteFile(target + "/f15.txt", "installed f15");
        fs::permissions(target + "/f15.txt", fs::perms::owner_read | fs::perms::owner_write);
    }
    // As one stage, so that the events tell its tally.
    void Copy(BOOL keepExisting) const
    {
        g_bAbort = FALSE;
        report::Stage("tree", [this, keepExisting] {
            CopyTree(source.c_str(), target.c_str(), keepExisting);
            return !g_bAbort;
        });
    }
};

struct Placed {
    const char* where;
    faults::Kind kind;
    std::string key;  // relative to the tree's source for reads
    std::function<void(const Tree&)> change = [](const Tree&) {};
};

class CopyAheadTest : public ::testing::Test {
protected:
    void SetUp() override { g_bAbort = FALSE; }
    void TearDown() override
    {
        g_bAbort = FALSE;
        faults::Arm(faults::Kind::open, 0);
    }

    // Once one file at a time, then three times ahead.
    void Compare(const std::string& label, const fs::path& root, const std::function<void()>& layOut,
                 const std::function<void()>& arm, const std::function<void()>& copy)
    {
        Outcome serial = RunCopy("0", root, layOut, arm, copy);
        for (int round = 0; round < 3; ++round) {
            Outcome ahead = RunCopy("4", root, layOut, arm, copy);
            ExpectEqual(serial, ahead, label + " #" + std::to_string(round));
            outcome = ahead;
        }
        this->serial = serial;
    }

    test::TempDir dir;
    Outcome serial;
    Outcome outcome;
};

TEST_F(CopyAheadTest, ATreeCopiedAheadEndsAsOneCopiedFileByFile)
{
    Tree tree{dir.Path() / "tree"};
    auto copy = [&tree](BOOL keep) { return [&tree, keep] { tree.Copy(keep); }; };
    auto none = [] { faults::Arm(faults::Kind::open, 0); };
    Compare("no failure", tree.root, [&tree] { tree.LayOut(); }, none, copy(FALSE));
    EXPECT_TRUE(serial.messages.empty());
    EXPECT_GT(outcome.links, 0) << "no copy was made ahead";
    EXPECT_EQ(test::ReadFile(tree.target + "/DUP.TXT"), "<dup.tx_> expanded, replaces both");
    Compare("keeping what exists", tree.root, [&tree] { tree.LayOut(); }, none, copy(TRUE));
    EXPECT_EQ(test::ReadFile(tree.target + "/DUP.TXT"), "<DUP.TXT> upper");

    // The names that share one target replace it again, each in its turn;
    // the others are left as they are.
    Compare("copied twice", tree.root, [&tree] { tree.LayOut(); }, none, [&tree] {
        tree.Copy(FALSE);
        tree.Copy(FALSE);
    });
    auto second = std::find(serial.events.begin() + 1, serial.events.end(), "begin tree");
    ASSERT_NE(second, serial.events.end());
    std::vector<std::string> again(second, serial.events.end());
    const std::string target = tree.target;
    for (const char* name : {"a.txt", "f10.txt", "g.bin", "sub\\s1.txt", "sub\\s2.txt", "zz.txt"})
        EXPECT_NE(std::find(again.begin(), again.end(), "change unchanged " + target + "\\" + name), again.end())
            << name;
    EXPECT_NE(std::find(again.begin(), again.end(), "change replaced " + target + "\\DUP.TXT"), again.end());
}

// Every file is its own target (a link to one of them too): none is touched.
TEST_F(CopyAheadTest, ATreeCopiedOntoItselfIsLeftAsItIs)
{
    Tree tree{dir.Path() / "tree"};
    std::map<std::string, ino_t> before;
    auto layOut = [&] {
        for (const char* name : {"a.txt", "B.TXT", "b.txt", "c.txt", "sub/d.txt", "e.txt"}) tree.Put(name, name);
        tree.Put("big.bin", std::string(200 * 1024, 'g'));
        fs::create_symlink(tree.source + "/c.txt", tree.source + "/link.txt");
        before.clear();
        for (const auto& entry : fs::recursive_directory_iterator(tree.source)) {
            struct stat info;
            lstat(entry.path().c_str(), &info);
            before[entry.path().string()] = info.st_ino;
        }
    };
    auto copy = [&tree] {
        g_bAbort = FALSE;
        CopyTree(tree.source.c_str(), tree.source.c_str(), FALSE);
    };
    for (const char* threads : {"0", "4"}) {
        Outcome outcome = RunCopy(threads, tree.root, layOut, [] { faults::Arm(faults::Kind::open, 0); }, copy);
        EXPECT_TRUE(outcome.messages.empty()) << threads;
        for (const auto& file : before) {
            struct stat info;
            lstat(file.first.c_str(), &info);
            EXPECT_EQ(info.st_ino, file.second) << threads << " helpers: " << file.first << " was replaced";
        }
    }
}

// Without helpers every file queued is copied by the tree copy's own thread.
TEST_F(CopyAheadTest, HelpersThatCannotStartLeaveNothingUndone)
{
    Tree tree{dir.Path() / "tree"};
    for (auto fault : {afx_testing::ThreadStartFault::Throw, afx_testing::ThreadStartFault::ReturnNull}) {
        auto arm = [fault] {
            faults::Arm(faults::Kind::open, 0);
            afx_testing::SetThreadStartFault(fault);
        };
        auto copy = [&tree] {
            tree.Copy(FALSE);
            afx_testing::SetThreadStartFault(afx_testing::ThreadStartFault::None);
        };
        Compare("no helper", tree.root, [&tree] { tree.LayOut(); }, arm, copy);
        EXPECT_EQ(outcome.links, 0);
        EXPECT_EQ(test::ReadFile(tree.target + "/zz.txt"), "<zz.txt> last");
    }
}

TEST_F(CopyAheadTest, AFailureAtAnyEntryStopsBothAtTheSameEntry)
{
    using faults::Kind;
    Tree tree{dir.Path() / "tree"};
    auto directoryAt = [](const char* name) {
        return [name](const Tree& t) { fs::create_directories(t.target + "/" + name); };
    };
    auto sourceNamed = [](const char* name, std::string content) {
        return [name, content](const Tree& t) { t.Put(name, content); };
    };
    std::string unknownMode = test::Szdd("<f16> of another mode", 't');
    unknownMode[8] = 'B';
    std::string cut = test::Szdd("<f17> cut short", 't');
    cut.resize(cut.size() - 4);
    std::string longName(240, 'h');
    const std::vector<Placed> cases = {
        {"first, open", Kind::open, "a.txt"},
        {"first, put in place", Kind::rename, "a.txt"},
        {"second, write", Kind::write, "<DUP.TXT>"},
        {"second, put in place", Kind::rename, "DUP.TXT"},
        {"third, replacing the second, read", Kind::read, "dup.txt"},
        {"fourth, compressed, replacing both, read", Kind::read, "dup.tx_"},
        {"middle, open", Kind::open, "f13.txt"},
        {"middle, write", Kind::write, "<f14>"},
        {"middle, replacing, put in place", Kind::rename, "f15.txt"},
        {"middle, target a directory", Kind::open, "", directoryAt("f18.txt")},
        {"middle, read-only target kept", Kind::chmod, "f15.txt",
         [](const Tree& t) { fs::permissions(t.target + "/f15.txt", fs::perms::owner_read); }},
        {"middle, another mode", Kind::open, "", sourceNamed("f16.tx_", unknownMode)},
        {"middle, cut short", Kind::open, "", sourceNamed("f17.tx_", cut)},
        {"middle, path too long", Kind::open, "", sourceNamed(longName.c_str(), "x")},
        {"past the first block, write", Kind::write, "<g.bin>"},
        {"replacing a read-only file made just before, chmod", Kind::chmod, "ro.txt"},
        {"in the subdirectory", Kind::read, "sub/s2.tx_"},
        {"last, open", Kind::open, "zz.txt"},
        {"last, put in place", Kind::rename, "zz.txt"},
    };
    for (const Placed& placed : cases) {
        auto layOut = [&tree, &placed] {
            tree.LayOut();
            placed.change(tree);
        };
        auto arm = [&tree, &placed] {
            if (placed.key.empty()) return faults::Arm(Kind::open, 0);
            faults::ArmFor(placed.kind, placed.kind == Kind::read ? tree.source + "/" + placed.key : placed.key);
        };
        auto copy = [&tree] { tree.Copy(FALSE); };
        Compare(placed.where, tree.root, layOut, arm, copy);
        EXPECT_EQ(serial.messages.size(), 1u) << placed.where << ": the failure was not met";
    }
}

TEST_F(CopyAheadTest, TheExampleUpdateEndsAlike)
{
    fs::path work = dir.Path() / "example";
    fs::path pristine = dir.Path() / "pristine";
    std::string command = "bash '" WENDRAKE_SOURCE_ROOT "/scripts/prepare-example.sh' '" + work.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    fs::copy(work, pristine, fs::copy_options::recursive);
    setenv("WENDRAKE_WINDOWS_DIR", (work / "windows").c_str(), 1);
    setenv("WENDRAKE_WINDOWS_SYSTEM_DIR", (work / "windows/system32").c_str(), 1);
    auto layOut = [&] {
        fs::remove_all(work);
        fs::copy(pristine, work, fs::copy_options::recursive);
    };
    auto update = [&] {
        SetUpdateDirectories((work / "update").c_str(), (work / "app").c_str());
        RunPostUpdate(reinterpret_cast<void*>(1));
    };
    using faults::Kind;
    // None, the first task file, a settings file kept, the one after it,
    // the compressed library.
    const std::vector<std::pair<Kind, std::string>> failures = {{Kind::open, ""},
                                                                {Kind::write, "; Daily"},
                                                                {Kind::rename, "colors.set"},
                                                                {Kind::open, "keys.set"},
                                                                {Kind::open, "wendemo.dl_"}};
    for (const auto& failure : failures) {
        auto arm = [&failure] {
            if (failure.second.empty()) return faults::Arm(Kind::open, 0);
            faults::ArmFor(failure.first, failure.second);
        };
        Compare("example, " + failure.second, work, layOut, arm, update);
    }
    auto twice = [&] {
        update();
        update();
    };
    Compare("example run twice", work, layOut, [] { faults::Arm(Kind::open, 0); }, twice);
    unsetenv("WENDRAKE_WINDOWS_DIR");
    unsetenv("WENDRAKE_WINDOWS_SYSTEM_DIR");
    SetUpdateDirectories("", "");
}

}  // namespace
#endif
