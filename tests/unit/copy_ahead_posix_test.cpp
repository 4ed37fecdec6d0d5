// Tree copies with the next files copied ahead on helper threads, against
// the same copies made one file at a time: the messages, the events the log
// hears (each change among them), and every entry of the targets (name,
// type, mode, bytes) must be equal, with no temporary file left, over the
// example update and over a tree with a failure placed at its first,
// second, a middle and its last entry, and in a subdirectory; and over a
// second copy onto what the first left, where most files are unchanged.
#ifndef _WIN32
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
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
                const std::function<void()>& arm, const std::function<void()>& copy, CUpdateListener* also = nullptr)
{
    fs::remove_all(root);
    fs::create_directories(root);
    layOut();
    setenv("WENDRAKE_COPY_THREADS", threads, 1);
    Outcome outcome;
    {
        test::MessageCapture capture;
        Heard heard;
        std::vector<CUpdateListener*> listeners = {&heard};
        if (also) listeners.push_back(also);
        report::SetListeners(listeners);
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
// a file past the first block, a subdirectory between files (holding a file
// of a later entry's name); the entries in their enumeration order.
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
        Put("sub/sz.txt", "<sub/sz.txt>, not the level's sz.txt");
        Put("sz.txt", "<sz.txt> after the subdirectory");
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

// In a target folder the run makes, helpers do not look at the targets:
// each commit does, after the files before it landed. Names that share one
// target there: the same bytes and time (the second is unchanged, not
// written again), other bytes (the second replaces the first under its
// spelling), a compressed file landing on a plain one's name; each with and
// without keeping what exists.
TEST_F(CopyAheadTest, InAFolderTheRunMakesEachCommitLooksAtItsTarget)
{
    Tree tree{dir.Path() / "tree"};
    auto layOut = [&tree] {
        for (int i = 10; i < 30; ++i) tree.Put("new/f" + std::to_string(i) + ".txt", std::to_string(i));
        tree.Put("new/SAME.TXT", "<same> bytes and time");
        tree.Put("new/same.txt", "<same> bytes and time");
        auto when = fs::last_write_time(tree.source + "/new/SAME.TXT");
        fs::last_write_time(tree.source + "/new/same.txt", when);
        tree.Put("new/Other.txt", "<Other.txt>");
        tree.Put("new/other.txt", "<other.txt> other bytes");
        tree.Put("new/packed.txt", "<packed.txt> plain");
        tree.Put("new/PACKED.TX_", test::Szdd("<PACKED.TX_> expanded", 't'));
    };
    auto none = [] { faults::Arm(faults::Kind::open, 0); };
    for (BOOL keep : {FALSE, TRUE}) {
        std::string label = keep ? "keeping what exists" : "replacing";
        Compare(label, tree.root, layOut, none, [&tree, keep] { tree.Copy(keep); });
        EXPECT_TRUE(serial.messages.empty()) << label;
        EXPECT_GT(outcome.links, 0) << label << ": no copy was made ahead";
        auto unchanged = [this](const char* name) {
            for (const std::string& event : serial.events)
                if (event.rfind("change unchanged ", 0) == 0 && event.find(name) != std::string::npos) return true;
            return false;
        };
        EXPECT_EQ(unchanged("same.txt") || unchanged("SAME.TXT"), !keep) << label;
    }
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

// A source entry swapped for another file after its helper opened it: the
// copy made ahead is not committed for it, and the entry as it is now lands,
// as it does one file at a time. With one helper, which takes the files in
// turn, b.txt's copy is made by the time a.txt's turn begins.
TEST_F(CopyAheadTest, ASourceSwappedAfterItsCopyWasMadeLandsAsItIsNow)
{
    class SwapAtFirstFile : public CUpdateListener {
    public:
        explicit SwapAtFirstFile(const Tree& tree, bool ahead) : m_tree(tree), m_ahead(ahead) {}
        void OnStageBegin(LPCSTR) override {}
        void OnStageEnd(LPCSTR, const StageTally&, BOOL) override {}
        void OnFileBegin(LPCSTR, LPCSTR target, const StageTally&) override
        {
            if (std::string(target) != m_tree.target + "\\a.txt") return;
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (m_ahead && faults::UnnamedMadeElsewhere() < 2 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            made = faults::UnnamedMadeElsewhere();
            m_tree.Put("b.new", "<b.txt> swapped in");
            fs::rename(m_tree.source + "/b.new", m_tree.source + "/b.txt");
        }
        long made = 0;

    private:
        const Tree& m_tree;
        bool m_ahead;
    };
    Tree tree{dir.Path() / "tree"};
    auto layOut = [&tree] {
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) tree.Put(name, std::string("<") + name + ">");
    };
    auto none = [] { faults::Arm(faults::Kind::open, 0); };
    auto copy = [&tree] { tree.Copy(FALSE); };
    SwapAtFirstFile serialSwap(tree, false);
    Outcome serial = RunCopy("0", tree.root, layOut, none, copy, &serialSwap);
    EXPECT_EQ(test::ReadFile(tree.target + "/b.txt"), "<b.txt> swapped in");
    SwapAtFirstFile aheadSwap(tree, true);
    Outcome ahead = RunCopy("1", tree.root, layOut, none, copy, &aheadSwap);
    EXPECT_GE(aheadSwap.made, 2) << "b.txt's copy was not made before its source was swapped";
    ExpectEqual(serial, ahead, "swapped");
}

// Sets the open-file limit for its life.
class FileLimit {
public:
    explicit FileLimit(rlim_t soft)
    {
        getrlimit(RLIMIT_NOFILE, &m_old);
        struct rlimit tight = m_old;
        tight.rlim_cur = soft;
        EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    }
    ~FileLimit() { setrlimit(RLIMIT_NOFILE, &m_old); }
    FileLimit(const FileLimit&) = delete;
    FileLimit& operator=(const FileLimit&) = delete;

private:
    struct rlimit m_old;
};

// Copies made ahead hold descriptors, so they are only ever those of one
// window of one level: a level lists no file past a subdirectory until the
// subdirectory is done. A tree twelve levels deep, each level a
// subdirectory first and files after it, under a limit of 100, which leaves
// room for one helper (stage::AheadThreads) and its window of 8 files.
TEST_F(CopyAheadTest, CopiesMadeAheadAreThoseOfOneLevelAtATime)
{
    Tree tree{dir.Path() / "tree"};
    auto layOut = [&tree] {
        std::string level;
        for (int depth = 0; depth < 12; ++depth) {
            for (int i = 10; i < 19; ++i) tree.Put(level + "f" + std::to_string(i) + ".txt", level + std::to_string(i));
            level += "d/";
        }
        fs::create_directories(tree.target);
    };
    auto copy = [&tree] {
        FileLimit limit(100);
        tree.Copy(FALSE);
    };
    Compare("a deep tree", tree.root, layOut, [] { faults::Arm(faults::Kind::open, 0); }, copy);
    EXPECT_TRUE(serial.messages.empty());
    EXPECT_GT(outcome.links, 0) << "no copy was made ahead";
}

// Before the tree copy's own thread copies a file itself, every copy made
// ahead in its directory is let go, also those committed and not yet
// closed, so that its copy finds the descriptors (and the disk space) a
// copy one file at a time does. One helper copies a window of 8 files ahead
// in turn, and the last one's file cannot be made: at that file's turn the
// process holds no more descriptors than it does one file at a time, but
// the level's source folder.
TEST_F(CopyAheadTest, AFileCopiedByItsOwnThreadFindsTheDescriptorsItWouldAlone)
{
    class CountAtLastFile : public CUpdateListener {
    public:
        explicit CountAtLastFile(const Tree& tree) : m_tree(tree) {}
        void OnStageBegin(LPCSTR) override {}
        void OnStageEnd(LPCSTR, const StageTally&, BOOL) override {}
        void OnFileBegin(LPCSTR, LPCSTR target, const StageTally&) override
        {
            if (std::string(target) != m_tree.target + "\\f17.txt") return;
            open = 0;
            for (auto it = fs::directory_iterator("/proc/self/fd"); it != fs::directory_iterator(); ++it) ++open;
        }
        long open = -1;

    private:
        const Tree& m_tree;
    };
    Tree tree{dir.Path() / "tree"};
    auto layOut = [&tree] {
        for (int i = 10; i < 18; ++i) tree.Put("f" + std::to_string(i) + ".txt", std::to_string(i));
    };
    auto arm = [] {
        faults::Arm(faults::Kind::open, 0);
        faults::RefuseUnnamedMadeElsewhere(8);
    };
    auto copy = [&tree] { tree.Copy(FALSE); };
    CountAtLastFile alone(tree);
    Outcome serial = RunCopy("0", tree.root, layOut, arm, copy, &alone);
    CountAtLastFile ahead(tree);
    Outcome outcome = RunCopy("1", tree.root, layOut, arm, copy, &ahead);
    ExpectEqual(serial, outcome, "the last copy ahead refused");
    EXPECT_EQ(outcome.links, 8) << "not every file of the window was copied ahead";
    ASSERT_GT(alone.open, 0);
    EXPECT_LE(ahead.open, alone.open + 1) << "copies made ahead still held at a file copied by its own thread";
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
