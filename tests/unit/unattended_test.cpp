// Whole runs of the application object as the entry point makes them:
// the exit status under /QUIET, the log, message boxes that never appear.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/update_app.h"
#include "platform/sys.h"
#include "scenario.h"

namespace {

const char kKestruneMessage[] = "Kestrune rvasync.ini file is missing or not properly configured";

using test::RunApp;

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Each line without its time stamp, which must be local ISO 8601 time,
// and the process id after it, which must be this process's.
std::vector<std::string> LogEvents(const std::string& path)
{
    static const std::regex stamp("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d ");
    const std::string pid = "[" + std::to_string(sys::GetCurrentProcessId()) + "] ";
    std::vector<std::string> events;
    for (const std::string& line : Lines(test::ReadFile(path))) {
        EXPECT_TRUE(std::regex_search(line, stamp)) << line;
        std::string event = line.substr(line.find(' ') + 1);
        EXPECT_EQ(event.rfind(pid, 0), 0u) << line;
        events.push_back(event.rfind(pid, 0) == 0 ? event.substr(pid.size()) : event);
    }
    return events;
}

class UnattendedRun : public ::testing::Test {
protected:
    test::Scenario s;
    std::string Directories() const { return "/SOURCE \"" + s.update + "\" /SYSTEM \"" + s.install + "\""; }
    std::string Log() const { return s.Path("run.log"); }
};

TEST_F(UnattendedRun, OnlyQuietRunsTellTheOutcomeInTheExitStatus)
{
    struct Row {
        std::string options;
        int quietStatus;
        bool kestruneInUpdate;
    };
    const Row rows[] = {
        {"", 3, false},
        {"/SOURCE \"" + s.update + "\"", 3, false},
        {"/SYSTEM \"" + s.install + "\"", 3, false},
        {Directories() + " /FORCE", 2, false},
        {Directories(), 0, false},
        {Directories(), 1, true},
        {"/?", 0, false},
        {Directories() + " /FORCE /?", 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.options);
        std::filesystem::remove_all(s.update + "/Kestrune");
        if (row.kestruneInUpdate) std::filesystem::create_directories(s.update + "/Kestrune");
        test::MessageCapture capture;
        EXPECT_EQ(RunApp(row.options), 0);
        size_t boxes = capture.Messages().size();
        EXPECT_EQ(RunApp(row.options + " /QUIET"), row.quietStatus);
        EXPECT_EQ(capture.Messages().size(), boxes) << "no box under /QUIET";
    }
}

// A /SOURCE or /SYSTEM that names no directory ends the run before
// anything is done: one box of its own naming the directory and the
// system's reason, status 3 under /QUIET, the retired libraries left.
TEST_F(UnattendedRun, ADirectoryThatCannotBeUsedEndsTheRunBeforeAnythingIsDone)
{
    s.Install("CODE/Velkdll.dll", "old");
    s.Update("Win/new.txt", "new");
    test::WriteFile(s.Path("a-file"), "not a directory");
    const struct {
        std::string options;
        std::string shown;
    } rows[] = {
        {"/SOURCE \"" + s.Path("no-such-update") + "\" /SYSTEM \"" + s.install + "\"",
         "The source directory " + s.Path("no-such-update") + " cannot be used: "},
        {"/SOURCE \"" + s.update + "\" /SYSTEM \"" + s.Path("no-such-app") + "\"",
         "The system directory " + s.Path("no-such-app") + " cannot be used: "},
        {"/SOURCE \"" + s.Path("a-file") + "\" /SYSTEM \"" + s.install + "\"",
         "The source directory " + s.Path("a-file") + " cannot be used: "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.options);
        test::MessageCapture capture;
        EXPECT_EQ(RunApp(row.options), 0);
        ASSERT_EQ(capture.Messages().size(), 1u);
        EXPECT_EQ(capture.Messages()[0].rfind(row.shown, 0), 0u) << capture.Messages()[0];
        EXPECT_GT(capture.Messages()[0].size(), row.shown.size()) << "with the system's reason";
        EXPECT_EQ(RunApp(row.options + " /QUIET /LOG \"" + Log() + "\""), 3);
        EXPECT_EQ(capture.Messages().size(), 1u) << "no box under /QUIET";
        std::vector<std::string> events = LogEvents(Log());
        ASSERT_EQ(events.size(), 8u);
        EXPECT_EQ(events[6], "message: " + capture.Messages()[0]);
        EXPECT_EQ(events[7], "outcome: stopped: " + capture.Messages()[0]);
        std::filesystem::remove(Log());
        EXPECT_EQ(test::ReadFile(s.install + "/CODE/Velkdll.dll"), "old");
        EXPECT_FALSE(test::Exists(s.windowsDir + "/new.txt"));
    }
}

TEST_F(UnattendedRun, TheLogOfACompletedRunNamesEachStage)
{
    // A folder of the test's own is made; the Windows directory's "system"
    // exists, as on Windows.
    std::string own = s.Own("tree");
    std::filesystem::create_directories(s.windowsDir + "/system");
    s.Update("Win/" + own + "/a.txt", "a");
    s.Update("Win/system/" + own, "bb");
    s.Install("CODE/Velkdll.dll", "old");
    test::MessageCapture capture;
    ASSERT_EQ(RunApp(Directories() + " /LOG \"" + Log() + "\" /QUIET"), 0);

    std::vector<std::string> events = LogEvents(Log());
    ASSERT_EQ(events.size(), 24u);
    EXPECT_TRUE(events[0].rfind("start: Wendrake ", 0) == 0) << events[0];
    EXPECT_EQ(events[1], "command line: " + Directories() + " /LOG \"" + Log() + "\" /QUIET");
    EXPECT_EQ(events[2], "source directory: " + s.update);
    EXPECT_EQ(events[3], "system directory: " + s.install);
    EXPECT_EQ(events[4], "Windows directory: " + s.windowsDir);
    EXPECT_EQ(events[5], "Windows system directory: " + s.windowsSystem);
    const std::vector<std::string> stages(events.begin() + 6, events.end());
    const std::vector<std::string> expected = {
        "begin: Kestrune refresh",
        "end: Kestrune refresh, completed: nothing done",
        "begin: Morivant refresh",
        "end: Morivant refresh, completed: nothing done",
        "begin: delimiter merge",
        "end: delimiter merge, completed: nothing done",
        "begin: Windows tree",
        "change: new " + s.windowsDir + "\\system\\" + own,
        "change: mkdir " + s.windowsDir + "\\" + own,
        "change: new " + s.windowsDir + "\\" + own + "\\a.txt",
        "end: Windows tree, completed: 2 files copied, 1 directory made, 3 bytes written",
        "begin: Windows system tree",
        "change: new " + s.windowsSystem + "\\" + own,
        "end: Windows system tree, completed: 1 file copied, 2 bytes written",
        "begin: retired libraries",
        "change: deleted " + s.install + "\\CODE\\Velkdll.dll",
        "end: retired libraries, completed: 1 file deleted",
        "outcome: completed",
    };
    EXPECT_EQ(stages, expected);
    EXPECT_TRUE(capture.Messages().empty());
}

TEST_F(UnattendedRun, TheLogOfAStoppedRunNamesTheFailure)
{
    s.Update("Kestrune/rvt/t.txt", "task");
    test::MessageCapture capture;
    ASSERT_EQ(RunApp(Directories() + " /QUIET /LOG \"" + Log() + "\""), 1);

    std::vector<std::string> events = LogEvents(Log());
    const std::vector<std::string> tail(events.begin() + 6, events.end());
    const std::vector<std::string> expected = {
        "begin: Kestrune refresh",
        std::string("message: ") + kKestruneMessage,
        "end: Kestrune refresh, stopped: nothing done",
        std::string("outcome: stopped: ") + kKestruneMessage,
    };
    EXPECT_EQ(tail, expected);
    EXPECT_TRUE(capture.Messages().empty());
}

TEST_F(UnattendedRun, ARefusedOrIncompleteCommandLineIsLoggedWithItsReason)
{
    const struct {
        std::string line;
        std::vector<std::string> tail;
    } rows[] = {
        {"/LOG \"" + Log() + "\" /SOURCE x /FORCE",
         {"message: Invalid command line \"/FORCE\"", "outcome: stopped: Invalid command line \"/FORCE\""}},
        {"/LOG \"" + Log() + "\" /SYSTEM y", {"outcome: stopped: no source directory given"}},
        {"/LOG \"" + Log() + "\" /SOURCE x", {"outcome: stopped: no system directory given"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        test::MessageCapture capture;
        RunApp(row.line);
        std::vector<std::string> events = LogEvents(Log());
        ASSERT_EQ(events.size(), 6 + row.tail.size());
        EXPECT_EQ(std::vector<std::string>(events.begin() + 6, events.end()), row.tail);
        std::filesystem::remove(Log());
    }
}

TEST_F(UnattendedRun, ALogThatCannotBeOpenedIsOneBoxAndTheUpdateRunsAnyway)
{
    s.Install("CODE/Velkdll.dll", "old");
    std::string missing = s.Path("no/such/folder/run.log");
    test::MessageCapture capture;
    RunApp(Directories() + " /LOG \"" + missing + "\"");
    ASSERT_EQ(capture.Messages().size(), 1u);
    std::string message = capture.Messages()[0];
    EXPECT_EQ(message.rfind("Could not open log file " + missing + ": ", 0), 0u) << message;
    EXPECT_GT(message.size(), ("Could not open log file " + missing + ": ").size()) << "with the system's reason";
    EXPECT_FALSE(test::Exists(s.install + "/CODE/Velkdll.dll")) << "the update ran";
}

TEST_F(UnattendedRun, TwoRunsAppendToOneLog)
{
    test::MessageCapture capture;
    RunApp(Directories() + " /QUIET /LOG \"" + Log() + "\"");
    RunApp(Directories() + " /QUIET /LOG \"" + Log() + "\"");
    std::vector<std::string> events = LogEvents(Log());
    ASSERT_EQ(events.size(), 38u);
    EXPECT_EQ(events[18], "outcome: completed");
    EXPECT_TRUE(events[19].rfind("start: ", 0) == 0);
}

TEST(UpdateLog, AMessageCarriesTheReasonSetForItAndShowsNoControlCharacter)
{
    test::TempDir dir;
    std::string path = dir / "log.txt";
    test::ResetApp();
    ASSERT_TRUE(theApp.m_log.Open(path.c_str()));
    test::MessageCapture capture;
    report::SetFailureReason("Permission denied");
    AfxMessageBox("Could not open target file C:\\x", MB_ICONERROR);
    AfxMessageBox("a name with \x1b[31m and\nbreak", MB_ICONERROR);
    theApp.m_log.Close();

    std::vector<std::string> events = LogEvents(path);
    const std::vector<std::string> expected = {
        "message: Could not open target file C:\\x (reason: Permission denied)",
        "message: a name with \\x1b[31m and break",
    };
    EXPECT_EQ(events, expected);
    EXPECT_EQ(capture.Messages().size(), 2u) << "both boxes shown";
}

TEST(UpdateLog, TwoWritersAtOnceNeverMixWithinALine)
{
    test::TempDir dir;
    std::string path = dir / "log.txt";
    CUpdateLog first;
    CUpdateLog second;
    ASSERT_TRUE(first.Open(path.c_str()));
    ASSERT_TRUE(second.Open(path.c_str()));
    const std::string a(300, 'a');
    const std::string b(300, 'b');
    std::thread other([&] {
        for (int i = 0; i < 500; ++i) second.Write("line", b.c_str());
    });
    for (int i = 0; i < 500; ++i) first.Write("line", a.c_str());
    other.join();
    first.Close();
    second.Close();

    std::vector<std::string> events = LogEvents(path);
    ASSERT_EQ(events.size(), 1000u);
    for (const std::string& event : events) ASSERT_TRUE(event == "line: " + a || event == "line: " + b) << event;
}

TEST(UpdateLog, TallyTextNamesWhatWasDone)
{
    StageTally one;
    one.filesCopied = one.filesExpanded = one.filesKept = one.directoriesMade = one.bytesWritten = 1;
    one.valuesWritten = one.filesDeleted = 1;
    StageTally some;
    some.filesCopied = 3;
    some.bytesWritten = 4096;
    some.valuesWritten = 2;
    EXPECT_STREQ(TallyText(StageTally()), "nothing done");
    EXPECT_STREQ(TallyText(one), "1 file copied, 1 expanded, 1 kept, 1 directory made, 1 byte written, "
                                 "1 profile value written, 1 file deleted");
    EXPECT_STREQ(TallyText(some), "3 files copied, 4096 bytes written, 2 profile values written");
    StageTally inUse;
    inUse.filesCopied = 2;
    inUse.filesMovedAside = 2;
    inUse.filesReplacedAtRestart = 1;
    inUse.filesDeletedAtRestart = 3;
    EXPECT_STREQ(TallyText(inUse), "2 files copied, 2 moved aside, 1 replaced at restart, 3 deleted at restart");
}

TEST(UpdateLog, AFileInUseIsToldWithWhatBecameOfIt)
{
    test::TempDir dir;
    std::string path = dir / "log.txt";
    CUpdateLog log;
    ASSERT_TRUE(log.Open(path.c_str()));
    log.OnInUse("C:\\APP\\CODE\\Kestrune.exe", "", "Sharing violation.");
    log.OnInUse("C:\\APP\\CODE\\Kestrune.exe", "replaced at restart", "");
    log.Close();
    EXPECT_EQ(LogEvents(path), (std::vector<std::string>{
                                   "in use: C:\\APP\\CODE\\Kestrune.exe (reason: Sharing violation.)",
                                   "in use: C:\\APP\\CODE\\Kestrune.exe, replaced at restart",
                               }));
}

}  // namespace
