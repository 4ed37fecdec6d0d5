// The whole example update with one system call made to fail, for every
// call the update makes: each installed file must end as its old bytes or
// its new ones (the profile file too, into which the merge writes three
// values that land together), no temporary file may stay, a failure that leaves a copy undone must have been shown,
// and a target a message names is untouched. Under /ROLLBACK each run that
// stops must leave every entry as it was, to its mode, owner and time.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/paths.h"
#include "engine/post_update.h"
#include "engine/rollback.h"
#include "platform/sys.h"
#include "platform/undo_files.h"
#include "test_support.h"
#include "../faults/faults.h"

namespace fs = std::filesystem;

namespace {

// Every regular file below a folder, by its path relative to it.
using Snapshot = std::map<std::string, std::string>;

Snapshot Take(const fs::path& root)
{
    Snapshot files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files[fs::relative(entry.path(), root).string()] = test::ReadFile(entry.path());
    return files;
}

// Every entry below a folder with what an undo must give back: its kind,
// mode, owner and, for a file, its last-write time and bytes.
Snapshot TakeWhole(const fs::path& root)
{
    Snapshot entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        struct stat info;
        if (lstat(entry.path().c_str(), &info) != 0) continue;
        std::string state = std::to_string(info.st_mode) + " " + std::to_string(info.st_uid) + ":" +
                            std::to_string(info.st_gid);
        if (S_ISREG(info.st_mode))
            state += " " + std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec) + " " +
                     test::ReadFile(entry.path());
        entries[fs::relative(entry.path(), root).string()] = state;
    }
    return entries;
}

// The names of the program's own files left below a folder.
std::vector<std::string> Leftovers(const fs::path& root)
{
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.path().filename().string().rfind(".wdk", 0) == 0) left.push_back(entry.path().string());
    return left;
}

std::optional<std::string> Find(const Snapshot& files, const std::string& path)
{
    auto it = files.find(path);
    if (it == files.end()) return std::nullopt;
    return it->second;
}

// The profile file the update merges a definition into.
const char kMerged[] = "app/SYSTEM/SEG_TERM.INI";

const std::regex kKnownMessage(
    "Could not open source file .* \\(-?[0-9]+\\)|Could not open target file .* \\(-?[0-9]+\\)|"
    "Could not read source file .*|Could not write target file .*|Invalid compress algorithm in .*|"
    "Internal error while copying .* \\(-?[0-9]+\\)|Could not create target directory .*\\.");
const std::regex kTargetMessage(
    "Could not write target file (.*)|Could not open target file (.*?)( for writing)? \\(-?[0-9]+\\)");

class FaultSweep : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string command = "bash '" WENDRAKE_SOURCE_ROOT "/scripts/prepare-example.sh' '" + work.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        fs::copy(work, pristine, fs::copy_options::recursive);
        setenv("WENDRAKE_WINDOWS_DIR", (work / "windows").c_str(), 1);
        setenv("WENDRAKE_WINDOWS_SYSTEM_DIR", (work / "windows/system32").c_str(), 1);
        old = Take(work);
    }

    void TearDown() override
    {
        unsetenv("WENDRAKE_WINDOWS_DIR");
        unsetenv("WENDRAKE_WINDOWS_SYSTEM_DIR");
        SetUpdateDirectories("", "");
    }

    // The example laid out afresh and updated; the messages shown. Its
    // state before the run goes to `before`, the run's result to `result`.
    std::vector<std::string> Run(Snapshot* before = nullptr, unsigned* result = nullptr)
    {
        LayOut();
        if (before) *before = TakeWhole(work);
        return RunLaidOut(result);
    }

    // The example afresh, and what `prepare` makes of it.
    void LayOut()
    {
        fs::remove_all(work);
        fs::copy(pristine, work, fs::copy_options::recursive);
        if (prepare) prepare();
    }

    std::vector<std::string> RunLaidOut(unsigned* result = nullptr)
    {
        test::MessageCapture capture;
        SetUpdateDirectories((work / "update").c_str(), (work / "app").c_str());
        fs::path start = fs::current_path();
        unsigned ended = RunPostUpdate(reinterpret_cast<void*>(1));
        if (result) *result = ended;
        sys::SetCurrentDirectoryA(start.string().c_str());
        return capture.Messages();
    }

    // What is wrong with the files after a run that showed `messages`.
    std::vector<std::string> Faults(const Snapshot& after, const std::vector<std::string>& messages) const
    {
        std::vector<std::string> faults;
        std::map<std::string, bool> paths;  // path -> its new bytes are due
        for (const Snapshot* files : {&old, &updated, &after})
            for (const auto& file : *files) paths[file.first] = true;
        for (auto& path : paths) {
            auto now = Find(after, path.first);
            if (fs::path(path.first).filename().string().rfind(".wdk~", 0) == 0) {
                faults.push_back(path.first + ": a temporary file is left");
            } else if (now != Find(old, path.first) && now != Find(updated, path.first)) {
                // An expanded name that cannot be read leaves a file under
                // its own name, silently, as a failed GetExpandedNameA does;
                // the file of its expanded name then stays as it was.
                bool ownName = path.first.back() == '_' && !Find(old, path.first);
                if (!ownName) faults.push_back(path.first + ": neither its old bytes nor its new ones");
                path.second = false;
                for (auto& sibling : paths)
                    if (fs::path(sibling.first).parent_path() == fs::path(path.first).parent_path() &&
                        Find(updated, sibling.first) == now)
                        sibling.second = false;
            }
        }
        bool undone = false;
        // The merge's profile writes report nothing, by the rules of the update.
        paths[kMerged] = false;
        for (const auto& path : paths)
            if (path.second && Find(after, path.first) != Find(updated, path.first)) undone = true;
        if (undone && messages.empty()) faults.push_back("work left undone and nothing shown");
        for (const std::string& message : messages) {
            std::smatch named;
            if (!std::regex_match(message, kKnownMessage)) faults.push_back("unknown message: " + message);
            if (!std::regex_match(message, named, kTargetMessage)) continue;
            std::string target = named[1].matched ? named[1].str() : named[2].str();
            std::replace(target.begin(), target.end(), '\\', '/');
            std::string relative = fs::relative(target, work).string();
            if (Find(after, relative) != Find(old, relative))
                faults.push_back(relative + ": changed, yet shown as failed");
        }
        return faults;
    }

    // What the next start makes of the journals a run left; TRUE when it
    // may go on.
    bool FinishLeft()
    {
        fs::path start = fs::current_path();
        std::vector<CString> written = {(work / "app").c_str(), (work / "windows").c_str()};
        bool finished = FinishLeftRuns((work / "app").c_str(), written);
        sys::SetCurrentDirectoryA(start.string().c_str());
        return finished;
    }

    std::function<void()> prepare;
    test::TempDir dir;
    fs::path work = dir.Path() / "example";
    fs::path pristine = dir.Path() / "pristine";
    Snapshot old;
    Snapshot updated;
};

TEST_F(FaultSweep, EveryCallOfTheExampleUpdateFailingInTurn)
{
    faults::Arm(faults::Kind::open, 0);
    ASSERT_TRUE(Run().empty());
    updated = Take(work);
    ASSERT_NE(updated, old);
    long made[std::size(faults::kKinds)];
    for (faults::Kind kind : faults::kKinds) made[static_cast<int>(kind)] = faults::Made(kind);

    int runs = 0;
    for (faults::Kind kind : faults::kKinds) {
        EXPECT_GT(made[static_cast<int>(kind)], 0) << faults::Name(kind) << ": the update makes no such call";
        for (long nth = 1; nth <= made[static_cast<int>(kind)]; ++nth) {
            faults::Arm(kind, nth);
            std::vector<std::string> messages = Run();
            ++runs;
            for (const std::string& fault : Faults(Take(work), messages))
                ADD_FAILURE() << faults::Name(kind) << " #" << nth << " failing: " << fault
                              << (messages.empty() ? "" : " (shown: " + messages[0] + ")");
        }
    }
    faults::Arm(faults::Kind::open, 0);
    RecordProperty("runs", runs);
}

TEST_F(FaultSweep, UnderRollbackEveryStopLeavesTheInstallationAsItWas)
{
    SetRollback(TRUE);
    Snapshot before;
    unsigned result = 0;
    faults::Arm(faults::Kind::open, 0);
    ASSERT_TRUE(Run(&before, &result).empty());
    ASSERT_EQ(result, kUpdateCompleted);
    EXPECT_TRUE(Leftovers(work).empty());
    updated = Take(work);
    long made[std::size(faults::kKinds)];
    for (faults::Kind kind : faults::kKinds) made[static_cast<int>(kind)] = faults::Made(kind);

    int undone = 0;
    for (faults::Kind kind : faults::kKinds) {
        for (long nth = 1; nth <= made[static_cast<int>(kind)]; ++nth) {
            faults::Arm(kind, nth);
            std::vector<std::string> messages = Run(&before, &result);
            std::string failing = std::string(faults::Name(kind)) + " #" + std::to_string(nth) + " failing" +
                                  (messages.empty() ? "" : " (shown: " + messages[0] + ")");
            if (result == kUpdateCompleted) {
                // A failure the update goes past: as without /ROLLBACK, and
                // what it could not clear away the next start clears.
                faults::Arm(faults::Kind::open, 0);
                fs::path start = fs::current_path();
                std::vector<CString> written = {(work / "app").c_str(), (work / "windows").c_str()};
                ASSERT_TRUE(FinishLeftRuns((work / "app").c_str(), written)) << failing;
                sys::SetCurrentDirectoryA(start.string().c_str());
                for (const std::string& left : Leftovers(work)) ADD_FAILURE() << failing << ": left " << left;
                for (const std::string& fault : Faults(Take(work), messages))
                    ADD_FAILURE() << failing << ": " << fault;
                continue;
            }
            for (const std::string& left : Leftovers(work)) ADD_FAILURE() << failing << ": left " << left;
            EXPECT_TRUE(result == kUpdateRolledBack || result == kUpdateStopped) << failing << ": result " << result;
            EXPECT_FALSE(messages.empty()) << failing << ": stopped, and nothing shown";
            Snapshot after = TakeWhole(work);
            for (const auto& entry : before)
                if (Find(after, entry.first) != entry.second)
                    ADD_FAILURE() << failing << ": " << entry.first << " is not as it was";
            for (const auto& entry : after)
                if (!Find(before, entry.first)) ADD_FAILURE() << failing << ": " << entry.first << " is left";
            undone += result == kUpdateRolledBack;
        }
    }
    faults::Arm(faults::Kind::open, 0);
    SetRollback(FALSE);
    EXPECT_GT(undone, 0);
    RecordProperty("undone", undone);
}

// Where the file system has no hard links and cannot swap two names, a
// file about to be replaced is kept as a copy. A run that stops after
// replacing files (the package's executable among them, read-only, of
// another owner where the test is root) gives each back byte for byte,
// with its mode, owner and time; the file restored is the copy, not the
// file itself. Where names can be swapped, the file replaced is kept by
// the swap that replaces it, and the file itself comes back.
class WithoutHardLinks : public FaultSweep {
protected:
    void SetUp() override
    {
        FaultSweep::SetUp();
        prepare = [this] {
            MakeExecutableReadOnly();
            fs::create_directory(work / "windows/wendemo.ini");  // the Windows tree stops there
        };
        SetRollback(TRUE);
        faults::Arm(faults::Kind::open, 0);
        faults::RefuseUnnamedFiles(true);
        faults::RefuseSwaps(EINVAL);
    }
    void TearDown() override
    {
        faults::RefuseSwaps(0);
        faults::RefuseLinks(0);
        faults::RefuseUnnamedFiles(false);
        faults::Arm(faults::Kind::open, 0);
        SetRollback(FALSE);
        FaultSweep::TearDown();
    }

    static ino_t Inode(const fs::path& path)
    {
        struct stat info;
        return lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
    }
    fs::path Executable() const { return work / "app/CODE/Kestrune.exe"; }
    // The installed executable read-only, and where the test is root
    // another account's.
    void MakeExecutableReadOnly()
    {
        fs::permissions(Executable(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
        if (geteuid() == 0) {
            ASSERT_EQ(chown(Executable().c_str(), 65534, 65534), 0);
        }
    }

    void KillSweep(bool copies);

    // The journal's records left below app, one a line.
    std::vector<std::string> JournalLines() const
    {
        std::vector<std::string> lines;
        for (const auto& entry : fs::directory_iterator(work / "app")) {
            if (entry.path().filename().string().rfind(".wdk-journal~", 0) != 0) continue;
            std::ifstream in(entry.path());
            for (std::string line; std::getline(in, line);) lines.push_back(line);
        }
        return lines;
    }
};

TEST_F(WithoutHardLinks, AStoppedRunPutsTheCopiesBack)
{
    for (int error : {EPERM, EXDEV, EMLINK}) {
        SCOPED_TRACE(std::strerror(error));
        faults::RefuseLinks(error);
        Snapshot before;
        unsigned result = 0;
        LayOut();
        before = TakeWhole(work);
        ino_t executable = Inode(Executable());
        std::vector<std::string> messages = RunLaidOut(&result);
        EXPECT_EQ(result, kUpdateRolledBack);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(Inode(Executable()), executable) << "no copy was kept: the file itself came back";
        EXPECT_EQ(TakeWhole(work), before);
        EXPECT_TRUE(Leftovers(work).empty());
    }
}

TEST_F(WithoutHardLinks, WhereNamesSwapAStoppedRunPutsTheFilesThemselvesBack)
{
    faults::RefuseSwaps(0);
    faults::RefuseLinks(EPERM);
    unsigned result = 0;
    LayOut();
    Snapshot before = TakeWhole(work);
    ino_t executable = Inode(Executable());
    std::vector<std::string> messages = RunLaidOut(&result);
    EXPECT_EQ(result, kUpdateRolledBack);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(Inode(Executable()), executable) << "a copy came back, not the file itself";
    EXPECT_EQ(TakeWhole(work), before);
    EXPECT_TRUE(Leftovers(work).empty());
}

// Killed at every write and every rename or link (the copies' bytes, the
// journal's appends, a copy or a new file taking its kept name, the staged
// files' renames and swaps), the next start undoes what the run did: the
// installation as before, or as updated where the run had landed, nothing
// of either left. Where the journal holds a copy in force, a copy swapped
// for another file is refused first and changes nothing. `copies`: a file
// system without hard links, whose files are kept as copies.

TEST_F(WithoutHardLinks, AKilledRunIsUndoneAtTheNextStartAndASwappedCopyRefused)
{
    faults::RefuseLinks(EPERM);
    prepare = [this] { MakeExecutableReadOnly(); };
    KillSweep(true);
}

TEST_F(WithoutHardLinks, WhereNamesSwapAKilledRunIsUndoneAtTheNextStart)
{
    faults::RefuseLinks(EPERM);
    faults::RefuseSwaps(0);
    prepare = [this] { MakeExecutableReadOnly(); };
    KillSweep(true);
}

// The same with hard links, and new files made without a name.
class WithHardLinks : public WithoutHardLinks {
protected:
    void SetUp() override
    {
        WithoutHardLinks::SetUp();
        faults::RefuseUnnamedFiles(false);
        faults::RefuseSwaps(0);
    }
};

TEST_F(WithHardLinks, AKilledRunIsUndoneAtTheNextStart)
{
    prepare = [this] { MakeExecutableReadOnly(); };
    KillSweep(false);
}

void WithoutHardLinks::KillSweep(bool copies)
{
    Snapshot before;
    unsigned result = 0;
    ASSERT_TRUE(Run(&before, &result).empty());
    ASSERT_EQ(result, kUpdateCompleted);
    Snapshot landed = Take(work);
    const long writes = faults::Made(faults::Kind::write);
    const long renames = faults::Made(faults::Kind::rename);

    int undone = 0;
    bool swapTried = false;
    for (faults::Kind kind : {faults::Kind::write, faults::Kind::rename}) {
        for (long nth = 1; nth <= (kind == faults::Kind::write ? writes : renames); ++nth) {
            std::string killed = std::string("killed at ") + faults::Name(kind) + " #" + std::to_string(nth);
            LayOut();
            before = TakeWhole(work);
            pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                faults::KillAt(kind, nth);
                RunLaidOut();
                _exit(0);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            if (!WIFSIGNALED(status)) continue;  // past the run's last call of the kind
            std::vector<std::string> journal = JournalLines();
            bool marked = !journal.empty() && journal.back() == "C";

            // A copy in force (a K record whose state ends in 1, its kept
            // file there), once: swapped for another file of its size.
            bool swapped = false;
            for (const std::string& line : journal) {
                if (swapTried || line.rfind("K\t", 0) != 0 || line.compare(line.size() - 2, 2, " 1") != 0) continue;
                std::string kept = line.substr(line.find('\t', 2) + 1);
                kept = kept.substr(0, kept.find('\t'));
                std::replace(kept.begin(), kept.end(), '\\', '/');
                if (!fs::exists(kept)) continue;
                swapTried = swapped = true;
                // Renamed over it, so that the copy's file number is not
                // free for the new file to take.
                test::WriteFile(kept + ".swap", std::string(fs::file_size(kept), 'x'));
                fs::rename(kept + ".swap", kept);
                Snapshot planted = TakeWhole(work);
                EXPECT_FALSE(FinishLeft()) << killed << ": a swapped copy was taken";
                EXPECT_EQ(TakeWhole(work), planted) << killed << ": the refused journal changed something";
                break;
            }
            if (swapped) continue;

            EXPECT_TRUE(FinishLeft()) << killed;
            for (const std::string& left : Leftovers(work)) ADD_FAILURE() << killed << ": left " << left;
            if (marked) {
                EXPECT_EQ(Take(work), landed) << killed << ": the run had landed";
            } else if (TakeWhole(work) != before) {
                EXPECT_EQ(Take(work), landed) << killed << ": neither as before nor as updated";
            } else {
                ++undone;
            }
        }
    }
    EXPECT_TRUE(swapTried || !copies) << "no kill left a copy in force";
    EXPECT_GT(undone, 0);
    RecordProperty("undone", undone);
}

// The paths a journal's text records, as this file system spells them
// (separators as slashes, letter case folded).
std::set<std::string> RecordedPaths(const std::string& journal)
{
    std::set<std::string> paths;
    std::istringstream lines(journal);
    for (std::string line; std::getline(lines, line);) {
        std::size_t start = line.find('\t');
        if (start == std::string::npos) continue;
        std::string field = line.substr(start + 1, line.find('\t', start + 1) - start - 1);
        std::string path;
        for (std::size_t i = 0; i < field.size(); ++i) {
            char ch = field[i];
            if (ch == '%' && i + 2 < field.size()) {
                ch = static_cast<char>(std::stoi(field.substr(i + 1, 2), nullptr, 16));
                i += 2;
            }
            path += ch == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        }
        paths.insert(path);
    }
    return paths;
}

// Where a descriptor's file or folder is now.
std::string PathOf(int fd)
{
    char target[4096];
    std::string link = fd == AT_FDCWD ? "/proc/self/cwd" : "/proc/self/fd/" + std::to_string(fd);
    ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    return length < 0 ? "" : std::string(target, static_cast<std::size_t>(length));
}

std::string Folded(std::string text)
{
    for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return text;
}

// Under /ROLLBACK every change the update makes (a file landing, a folder
// made, a file deleted) is named by a record that was already on the disk
// when the change was made, so that a power cut at any moment leaves a
// journal that knows it. The update's Windows tree holds files that
// replace installed ones, new ones beside them and new ones in a new
// folder, more than one group of records takes.
class ManyFiles : public FaultSweep {
protected:
    void SetUp() override
    {
        FaultSweep::SetUp();
        prepare = [this] {
            for (int folder = 0; folder < 3; ++folder) {
                for (int file = 0; file < 70; ++file) {
                    std::string name = "many/d" + std::to_string(folder) + "/f" + std::to_string(file) + ".txt";
                    fs::create_directories((work / "update/Win" / name).parent_path());
                    test::WriteFile((work / "update/Win" / name).string(), "new " + name);
                    if (folder == 2 || file % 2) continue;  // the last folder new, every other file new
                    fs::create_directories((work / "windows" / name).parent_path());
                    test::WriteFile((work / "windows" / name).string(), "old " + name);
                }
            }
        };
        SetRollback(TRUE);
        faults::Arm(faults::Kind::open, 0);
    }
    void TearDown() override
    {
        faults::WatchChanges(nullptr, nullptr);
        faults::Arm(faults::Kind::open, 0);
        SetRollback(FALSE);
        FaultSweep::TearDown();
    }

    // Killed at each write in turn, up to 6 kills that left the run where
    // `reached` holds: each time the next start undoes the run and lands
    // the update as `landed`, with nothing left. Counts those in *undone.
    void KillAtWrites(const Snapshot& landed, long writes, const std::function<bool()>& reached, int* undone)
    {
        for (long nth = 1; nth <= writes && *undone < 6; ++nth) {
            std::string killed = "killed at write #" + std::to_string(nth);
            LayOut();
            pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                faults::KillAt(faults::Kind::write, nth);
                RunLaidOut();
                _exit(0);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            if (!WIFSIGNALED(status) || !reached()) continue;
            unsigned result = 0;
            std::vector<std::string> messages = RunLaidOut(&result);
            ASSERT_TRUE(messages.empty()) << killed << ": " << messages[0];
            EXPECT_EQ(result, kUpdateCompleted) << killed;
            EXPECT_EQ(Take(work), landed) << killed;
            for (const std::string& left : Leftovers(work)) ADD_FAILURE() << killed << ": left " << left;
            ++*undone;
        }
    }
};

TEST_F(ManyFiles, UnderRollbackEveryChangeIsOnDiskInTheJournalBeforeItIsMade)
{
    std::string durable;  // the journal as the disk has it
    std::vector<std::string> unrecorded;
    std::set<std::string> changed;
    auto changing = [&](int folder, const char* name) {
        if (std::string(name).rfind(".wdk", 0) == 0) return;
        std::string path = Folded(PathOf(folder) + "/" + name);
        changed.insert(path);
        if (!RecordedPaths(durable).count(path)) unrecorded.push_back(path);
    };
    auto synced = [&](int fd) {
        std::string path = PathOf(fd);
        if (fs::path(path).filename().string().rfind(".wdk-journal~", 0) == 0) durable = test::ReadFile(path);
    };
    LayOut();
    faults::WatchChanges(changing, synced);
    unsigned result = 0;
    std::vector<std::string> messages = RunLaidOut(&result);
    faults::WatchChanges(nullptr, nullptr);
    ASSERT_TRUE(messages.empty()) << messages[0];
    ASSERT_EQ(result, kUpdateCompleted);
    EXPECT_EQ(test::ReadFile((work / "windows/many/d2/f69.txt").string()), "new many/d2/f69.txt");
    EXPECT_EQ(test::ReadFile((work / "windows/many/d0/f0.txt").string()), "new many/d0/f0.txt");
    EXPECT_TRUE(durable.find("\nC") != std::string::npos) << "the landing was not marked";
    for (const char* made : {"windows/many/d2", "windows/many/d2/f69.txt", "windows/many/d0/f0.txt",
                             "windows/many/d0/f1.txt", "app/system/seg_term.ini"})
        EXPECT_TRUE(changed.count(Folded((work / made).string()))) << made << ": no change of it was heard";
    for (const std::string& path : unrecorded) ADD_FAILURE() << path << ": changed before its record was on disk";
    EXPECT_TRUE(Leftovers(work).empty());
}

// Files are recorded ahead of their turn. One that another program
// replaced before its turn came is kept again as it is then, so that a
// stopped update gives back what was there just before it changed the
// file; what it was at first, kept ahead, is not left behind.
TEST_F(ManyFiles, AFileReplacedBeforeItsTurnIsGivenBackAsItWasThen)
{
    fs::path first = work / "windows/many/d0/f0.txt";
    fs::path later = work / "windows/many/d0/f2.txt";
    bool replaced = false;  // once, as the update lands the first file
    auto changing = [&](int folder, const char* name) {
        if (replaced || Folded(PathOf(folder) + "/" + name) != Folded(first.string())) return;
        replaced = true;
        test::WriteFile((work / "windows/many/d0/other").string(), "another program's");
        fs::rename(work / "windows/many/d0/other", later);
    };
    LayOut();
    faults::WatchChanges(changing, nullptr);
    faults::ArmFor(faults::Kind::open, "f3.txt");  // after f2.txt in the listing's order
    unsigned result = 0;
    std::vector<std::string> messages = RunLaidOut(&result);
    faults::WatchChanges(nullptr, nullptr);
    faults::Arm(faults::Kind::open, 0);
    ASSERT_EQ(result, kUpdateRolledBack) << (messages.empty() ? "" : messages[0]);
    EXPECT_EQ(test::ReadFile(first.string()), "old many/d0/f0.txt");
    EXPECT_EQ(test::ReadFile(later.string()), "another program's");
    EXPECT_EQ(test::ReadFile((work / "windows/many/d0/f4.txt").string()), "old many/d0/f4.txt");
    EXPECT_FALSE(fs::exists(work / "windows/many/d0/f1.txt"));
    EXPECT_FALSE(fs::exists(work / "windows/many/d2"));
    for (const std::string& left : Leftovers(work)) ADD_FAILURE() << "left " << left;
}

// Where names cannot be swapped nor linked, a replaced file is kept as a
// copy just before its commit. A copy that cannot be made stops the run
// with one message, the one that tells why, and the run is undone.
TEST_F(ManyFiles, AReplacedFileThatCannotBeKeptIsToldOnce)
{
    fs::path replaced = work / "windows/many/d0/f2.txt";
    faults::RefuseUnnamedFiles(true);
    faults::RefuseSwaps(EINVAL);
    faults::RefuseLinks(EPERM);
    LayOut();
    Snapshot before = TakeWhole(work);
    faults::ArmFor(faults::Kind::read, replaced.string());
    unsigned result = 0;
    std::vector<std::string> messages = RunLaidOut(&result);
    faults::Arm(faults::Kind::open, 0);
    faults::RefuseLinks(0);
    faults::RefuseSwaps(0);
    faults::RefuseUnnamedFiles(false);
    EXPECT_EQ(result, kUpdateRolledBack);
    ASSERT_EQ(messages.size(), 1u) << messages[0] << " / " << messages[1];
    EXPECT_NE(messages[0].find("Could not keep"), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find("f2.txt"), std::string::npos) << messages[0];
    EXPECT_EQ(TakeWhole(work), before);
    for (const std::string& left : Leftovers(work)) ADD_FAILURE() << "left " << left;
}

// Once the run has landed its kept names go, each only where it is still
// the file it kept: one that another program put something else at is
// left to that program.
TEST_F(ManyFiles, ALandedRunRemovesOnlyTheKeptFilesItMade)
{
    std::string planted;
    auto synced = [&](int fd) {
        std::string path = PathOf(fd);
        if (!planted.empty() || fs::path(path).filename().string().rfind(".wdk-journal~", 0) != 0) return;
        std::string journal = test::ReadFile(path);
        if (journal.find("\nC") == std::string::npos) return;
        std::size_t line = journal.find("\nK\t");
        ASSERT_NE(line, std::string::npos);
        std::size_t start = journal.find('\t', line + 3) + 1;
        planted = journal.substr(start, journal.find('\t', start) - start);
        std::replace(planted.begin(), planted.end(), '\\', '/');
        test::WriteFile(planted + ".other", "another program's");
        fs::rename(planted + ".other", planted);
    };
    LayOut();
    faults::WatchChanges(nullptr, synced);
    unsigned result = 0;
    std::vector<std::string> messages = RunLaidOut(&result);
    faults::WatchChanges(nullptr, nullptr);
    ASSERT_EQ(result, kUpdateCompleted) << (messages.empty() ? "" : messages[0]);
    ASSERT_FALSE(planted.empty()) << "the landing was not heard";
    EXPECT_EQ(test::ReadFile(planted), "another program's");
    for (const std::string& left : Leftovers(work))
        if (left != planted) ADD_FAILURE() << "left " << left;
}

// A package's tree may lie outside the installation, and the run makes
// its folder where it is not there. Killed at any write after that folder
// is on record, the run is undone by the next start, that folder taken
// away with the rest; the next start then lands the update.
TEST_F(ManyFiles, AKilledRunThatMadeATreesOwnFolderIsUndoneByTheNextStart)
{
    fs::path task = work / "trees/task";
    std::function<void()> many = prepare;
    prepare = [this, task, many] {
        many();
        fs::create_directory(task.parent_path());
        fs::path ini = work / "windows/rvasync.ini";
        std::string text = std::regex_replace(test::ReadFile(ini.string()), std::regex("task=[^\r\n]*"),
                                              "task=" + task.string());
        std::ofstream(ini, std::ios::binary) << text;
    };
    LayOut();
    unsigned result = 0;
    ASSERT_TRUE(RunLaidOut(&result).empty());
    ASSERT_EQ(result, kUpdateCompleted);
    ASSERT_TRUE(fs::is_directory(task));
    Snapshot landed = Take(work);
    const long writes = faults::Made(faults::Kind::write);

    int undone = 0;
    KillAtWrites(landed, writes, [task] { return fs::exists(task); }, &undone);
    EXPECT_GT(undone, 0) << "no kill came after the tree's folder was made";
}

// Names holding the journal's escape, a field's tab, a line break and DEL,
// replaced and new: killed at any write after their records, the run is
// undone by the next start, which reads each name back as it was.
TEST_F(ManyFiles, AKilledRunWithNamesThatMustBeEscapedIsUndoneByTheNextStart)
{
    const std::vector<std::string> odd = {"%41%.txt", "tab\there.txt", "line\nbreak.txt", "del\x7f.txt"};
    std::function<void()> many = prepare;
    prepare = [this, many, odd] {
        many();
        for (std::size_t i = 0; i < odd.size(); ++i) {
            test::WriteFile((work / "update/Win/many/d0" / odd[i]).string(), "new " + std::to_string(i));
            if (i % 2 == 0) test::WriteFile((work / "windows/many/d0" / odd[i]).string(), "old " + std::to_string(i));
        }
    };
    LayOut();
    unsigned result = 0;
    ASSERT_TRUE(RunLaidOut(&result).empty());
    ASSERT_EQ(result, kUpdateCompleted);
    Snapshot landed = Take(work);
    const long writes = faults::Made(faults::Kind::write);

    int undone = 0;
    // Once the first odd name's copy has landed.
    KillAtWrites(landed, writes, [this, odd] {
        return test::ReadFile((work / "windows/many/d0" / odd[0]).string()) == "new 0";
    }, &undone);
    EXPECT_GT(undone, 0) << "no kill came after an odd name was replaced";
}

// A kept name is never taken from something already at it, by the link
// nor by the copy made where there are no links: the keep fails and both
// files stay as they were.
TEST(KeptFiles, AreNeverMadeOverSomethingAtTheirName)
{
    for (int refused : {0, EPERM}) {
        SCOPED_TRACE(refused ? "a copy" : "a hard link");
        test::TempDir dir;
        std::string file = (dir.Path() / "installed.dll").string();
        std::string kept = (dir.Path() / ".wdk-kept~planted-0").string();
        test::WriteFile(file, "installed");
        test::WriteFile(kept, "planted");
        undo::KeptState state;
        ASSERT_TRUE(undo::ReadState(file.c_str(), &state));
        faults::RefuseLinks(refused);
        BOOL keptIt = undo::KeepFile(file.c_str(), kept.c_str(), &state, [](const undo::KeptState&) { return TRUE; });
        faults::RefuseLinks(0);
        EXPECT_FALSE(keptIt);
        EXPECT_EQ(test::ReadFile(kept), "planted");
        EXPECT_EQ(test::ReadFile(file), "installed");
        for (const auto& entry : fs::directory_iterator(dir.Path()))
            EXPECT_NE(entry.path().filename().string().rfind(".wdk~", 0), 0u) << "left " << entry.path();
    }
}

}  // namespace
#endif
