// Whole runs of the application object as the entry point makes them:
// the exit status under /QUIET, the log, message boxes that never appear.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/update_app.h"
#include "app/update_log.h"
#include "engine/post_update.h"
#include "platform/sys.h"
#include "scenario.h"

namespace {

// Expected in full, both as the message line and as the reason of the outcome line.
const char kKestruneMessage[] = "Kestrune rvasync.ini file is missing or not properly configured";
// The totals of a summary line when nothing was done.
const std::string kNothing =
    "0 new, 0 replaced, 0 expanded, 0 unchanged, 0 kept, 0 deleted, 0 bytes, elapsed T s, ";

// The entry point's part once it has the command line; the exit status.
int RunApp(const std::string& line)
{
    // theApp is one object for the whole process, so options left by an earlier test would
    // otherwise carry over into this run.
    test::ResetApp();
    std::filesystem::path start = std::filesystem::current_path();
    // A copy, because the entry point takes a writable buffer. For an empty line &text[0] is the
    // terminator, so the run still gets a valid empty string.
    std::string text = line;
    int status = AfxWinMain(&text[0]);
    // A run may leave another directory current; going back keeps relative paths of later tests
    // where they were.
    sys::SetCurrentDirectoryA(start.string().c_str());
    // The buffer ends with this function, so theApp must not keep a pointer into it.
    theApp.m_lpCmdLine = nullptr;
    test::ResetApp();
    return status;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A newline at the end of the text gives no empty last line, so the number of lines equals the
    // number of log entries the tests count.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Each line without its time stamp, which must be local ISO 8601 time,
// and the process id after it, which must be this process's; the elapsed
// time of a summary line as "T".
std::vector<std::string> LogEvents(const std::string& path)
{
    // Only the number is replaced: "elapsed 1.250 s, exit status 0" becomes "elapsed T s, exit
    // status 0". Three decimals are required, or the text stays as it is and the comparison in the
    // test fails.
    static const std::regex elapsed("^(summary: .*, elapsed )\\d+\\.\\d{3}( s, .*)$");
    static const std::regex stamp("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d ");
    const std::string pid = "[" + std::to_string(sys::GetCurrentProcessId()) + "] ";
    std::vector<std::string> events;
    for (const std::string& line : Lines(test::ReadFile(path))) {
        EXPECT_TRUE(std::regex_search(line, stamp)) << line;
        // The stamp holds no space, so the first space ends it. The steps then turn a stamp
        // followed by "[42] begin: Windows tree" into "begin: Windows tree" for process 42.
        std::string event = line.substr(line.find(' ') + 1);
        EXPECT_EQ(event.rfind(pid, 0), 0u) << line;
        // A line without the id has failed the check above; it is kept whole so that the test can
        // still show it.
        event = event.rfind(pid, 0) == 0 ? event.substr(pid.size()) : event;
        events.push_back(std::regex_replace(event, elapsed, "$1T$2"));
    }
    return events;
}

class UnattendedRun : public ::testing::Test {
protected:
    // Each test gets a fixture of its own and with it a new scenario, but the rows and runs within
    // one test share it. That is why some tests below clean up between rows.
    test::Scenario s;
    std::string Directories() const { return "/SOURCE \"" + s.update + "\" /SYSTEM \"" + s.install + "\""; }
    std::string Log() const { return s.Path("run.log"); }
};

// Each row is run twice, first as it stands and then with /QUIET. The plain run must give 0
// whatever happened; only the quiet one tells 2 for a refused option, 3 for a missing directory
// and 5 for a stop that changed nothing. The two rows with /? give 0 in both runs, even where
// /FORCE and a Kestrune update are there as well.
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
        {Directories(), 5, true},  // stopped with nothing changed
        {"/?", 0, false},
        {Directories() + " /FORCE /?", 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.options);
        // The rows share one update directory, so a Kestrune folder made for one row would stop
        // the runs of the next.
        std::filesystem::remove_all(s.update + "/Kestrune");
        if (row.kestruneInUpdate) std::filesystem::create_directories(s.update + "/Kestrune");
        test::MessageCapture capture;
        EXPECT_EQ(RunApp(row.options), 0);
        // Read after the plain run, which may show boxes, so that the quiet run is measured by
        // what it adds.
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
    // One file that the retired libraries stage would delete and one that the Windows tree stage
    // would copy. If either has changed after a run, a stage was reached.
    s.Install("CODE/Velkdll.dll", "old");
    s.Update("Win/new.txt", "new");
    // A path that exists but is a file must be refused just like one that does not exist.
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
        // The plain run comes first because its box supplies the text that the log of the quiet
        // run is compared with below.
        EXPECT_EQ(RunApp(row.options), 0);
        ASSERT_EQ(capture.Messages().size(), 1u);
        // A match at position 0 is a test for the beginning; the rest is the system's wording,
        // which differs between systems, so only its presence is checked.
        EXPECT_EQ(capture.Messages()[0].rfind(row.shown, 0), 0u) << capture.Messages()[0];
        EXPECT_GT(capture.Messages()[0].size(), row.shown.size()) << "with the system's reason";
        EXPECT_EQ(RunApp(row.options + " /QUIET /LOG \"" + Log() + "\""), 3);
        EXPECT_EQ(capture.Messages().size(), 1u) << "no box under /QUIET";
        // Nine lines are six of heading (start, command line, four directories), then message,
        // outcome and summary. No "begin:" line stands among them, so no stage was entered. The
        // message is logged although /QUIET keeps its box from being shown.
        std::vector<std::string> events = LogEvents(Log());
            ASSERT_EQ(events.size(), 9u);
        EXPECT_EQ(events[6], "message: " + capture.Messages()[0]);
        EXPECT_EQ(events[7], "outcome: stopped: " + capture.Messages()[0]);
        EXPECT_EQ(events[8], "summary: " + kNothing + "exit status 3");
        // Runs append to a log, so the next row would find these nine lines ahead of its own.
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
    // The two files show how the stages count. The Windows tree takes both, "a" and "bb", for 3
    // bytes; the Windows system tree takes "bb" once more for 2. The summary therefore has 5 bytes
    // though the update holds only 3.
    s.Update("Win/" + own + "/a.txt", "a");
    s.Update("Win/system/" + own, "bb");
    // Gives the last stage its one deleted file.
    s.Install("CODE/Velkdll.dll", "old");
    test::MessageCapture capture;
    ASSERT_EQ(RunApp(Directories() + " /LOG \"" + Log() + "\" /QUIET"), 0);

    std::vector<std::string> events = LogEvents(Log());
    // Six heading lines, a begin and an end for each of six stages, the outcome and the summary
    // make 20. The assertion must stay ahead of the indexing below, which would read past the end
    // of a shorter log.
    ASSERT_EQ(events.size(), 20u);
    EXPECT_TRUE(events[0].rfind("start: Wendrake ", 0) == 0) << events[0];
    EXPECT_EQ(events[1], "command line: " + Directories() + " /LOG \"" + Log() + "\" /QUIET");
    EXPECT_EQ(events[2], "source directory: " + s.update);
    EXPECT_EQ(events[3], "system directory: " + s.install);
    EXPECT_EQ(events[4], "Windows directory: " + s.windowsDir);
    EXPECT_EQ(events[5], "Windows system directory: " + s.windowsSystem);
    // The heading holds paths and a version text that vary, so it is checked line by line above
    // and the rest is compared as one list, which also fixes the order of the stages.
    const std::vector<std::string> stages(events.begin() + 6, events.end());
    const std::vector<std::string> expected = {
        "begin: Kestrune refresh",
        "end: Kestrune refresh, completed: nothing done",
        "begin: Morivant refresh",
        "end: Morivant refresh, completed: nothing done",
        "begin: delimiter merge",
        "end: delimiter merge, completed: nothing done",
        "begin: Windows tree",
        "end: Windows tree, completed: 2 files copied, 1 directory made, 3 bytes written",
        "begin: Windows system tree",
        "end: Windows system tree, completed: 1 file copied, 2 bytes written",
        "begin: retired libraries",
        "end: retired libraries, completed: 1 file deleted",
        "outcome: completed",
        "summary: 0 new, 0 replaced, 0 expanded, 0 unchanged, 0 kept, 0 deleted, 5 bytes, elapsed T s, exit status 0",
    };
    EXPECT_EQ(stages, expected);
    EXPECT_TRUE(capture.Messages().empty());
}

TEST_F(UnattendedRun, TheLogOfAStoppedRunNamesTheFailure)
{
    // An update with a Kestrune part but no rvasync.ini stops the run in its first stage, before a
    // file has been written, hence 5 and not 1.
    s.Update("Kestrune/rvt/t.txt", "task");
    test::MessageCapture capture;
    ASSERT_EQ(RunApp(Directories() + " /QUIET /LOG \"" + Log() + "\""), 5);

    std::vector<std::string> events = LogEvents(Log());
    const std::vector<std::string> tail(events.begin() + 6, events.end());
    // The message falls between the begin and the end of its stage, the end says "stopped" instead
    // of "completed", and no later stage begins. The outcome line repeats the message as its
    // reason.
    const std::vector<std::string> expected = {
        "begin: Kestrune refresh",
        std::string("message: ") + kKestruneMessage,
        "end: Kestrune refresh, stopped: nothing done",
        std::string("outcome: stopped: ") + kKestruneMessage,
        "summary: " + kNothing + "exit status 5",
    };
    EXPECT_EQ(tail, expected);
    EXPECT_TRUE(capture.Messages().empty());
}

TEST_F(UnattendedRun, ARefusedOrIncompleteCommandLineIsLoggedWithItsReason)
{
    // In each row /LOG is present, so even a line that is refused or lacks a directory leaves a
    // log. A refused option is told as a message and as the outcome; a missing directory gives the
    // outcome line alone. Only the row with /QUIET has a status other than 0 in its summary.
    const struct {
        std::string line;
        std::vector<std::string> tail;
    } rows[] = {
        {"/LOG \"" + Log() + "\" /SOURCE x /FORCE",
         {"message: Invalid command line \"/FORCE\"", "outcome: stopped: Invalid command line \"/FORCE\"",
          "summary: " + kNothing + "exit status 0"}},
        {"/LOG \"" + Log() + "\" /SYSTEM y /QUIET",
         {"outcome: stopped: no source directory given", "summary: " + kNothing + "exit status 3"}},
        {"/LOG \"" + Log() + "\" /SOURCE x",
         {"outcome: stopped: no system directory given", "summary: " + kNothing + "exit status 0"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        test::MessageCapture capture;
        // The result is not looked at here, as the summary line in each tail already carries the
        // status.
        RunApp(row.line);
        std::vector<std::string> events = LogEvents(Log());
        // Comes before the slice below, which needs at least the six heading lines to exist.
        ASSERT_EQ(events.size(), 6 + row.tail.size());
        EXPECT_EQ(std::vector<std::string>(events.begin() + 6, events.end()), row.tail);
        std::filesystem::remove(Log());
    }
}

TEST_F(UnattendedRun, ALogThatCannotBeOpenedIsOneBoxAndTheUpdateRunsAnyway)
{
    s.Install("CODE/Velkdll.dll", "old");
    // The folders above the file do not exist, so opening it must fail.
    std::string missing = s.Path("no/such/folder/run.log");
    test::MessageCapture capture;
    // Run without /QUIET, because the box is what this test looks for.
    RunApp(Directories() + " /LOG \"" + missing + "\"");
    ASSERT_EQ(capture.Messages().size(), 1u);
    std::string message = capture.Messages()[0];
    EXPECT_EQ(message.rfind("Could not open log file " + missing + ": ", 0), 0u) << message;
    EXPECT_GT(message.size(), ("Could not open log file " + missing + ": ").size()) << "with the system's reason";
    // The retired library is there at the start, so its absence shows that the run went on to its
    // last stage without a log.
    EXPECT_FALSE(test::Exists(s.install + "/CODE/Velkdll.dll")) << "the update ran";
}

TEST_F(UnattendedRun, TwoRunsAppendToOneLog)
{
    test::MessageCapture capture;
    RunApp(Directories() + " /QUIET /LOG \"" + Log() + "\"");
    RunApp(Directories() + " /QUIET /LOG \"" + Log() + "\"");
    std::vector<std::string> events = LogEvents(Log());
    // Twice the 20 lines of a completed run; a second run that replaced the log would leave 20.
    // Indexes 18 and 19 close the first run and index 20 opens the second.
    ASSERT_EQ(events.size(), 40u);
    EXPECT_EQ(events[18], "outcome: completed");
    EXPECT_EQ(events[19].rfind("summary: ", 0), 0u);
    EXPECT_TRUE(events[20].rfind("start: ", 0) == 0);
}

// The log lines a report's records stand for, in the log's words.
std::vector<std::string> LoggedAs(const nlohmann::json& report)
{
    std::vector<std::string> lines;
    for (const auto& stage : report["stages"]) {
        // The counts of the report are put back into a StageTally and worded by TallyText, the
        // function tested further down. A count that differs between report and log then shows up
        // as a different line, while the wording itself is not tested here.
        StageTally t;
        t.filesCopied = stage["files_copied"];
        t.filesExpanded = stage["files_expanded"];
        t.filesKept = stage["files_kept"];
        t.directoriesMade = stage["directories_made"];
        t.bytesWritten = stage["bytes_written"];
        t.valuesWritten = stage["values_written"];
        t.filesDeleted = stage["files_deleted"];
        t.filesMovedAside = stage["moved_aside"];
        t.filesReplacedAtRestart = stage["replaced_at_restart"];
        t.filesDeletedAtRestart = stage["deleted_at_restart"];
        lines.push_back("end: " + stage["name"].get<std::string>() + ", " +
                        (stage["completed"].get<bool>() ? "completed" : "stopped") + ": " +
                        static_cast<LPCSTR>(TallyText(t)));
    }
    // Builds a line such as "warning: text (file: name) (reason: why)" and leaves out a part that
    // is empty. The file key may be absent, and reading an absent key from a constant json object
    // is undefined, so contains must be asked first. The reason is read without asking, so each
    // record has to have one.
    auto withReason = [](const nlohmann::json& record, const std::string& head) {
        std::string line = head + record["text"].get<std::string>();
        if (record.contains("file") && record["file"] != "")
            line += " (file: " + record["file"].get<std::string>() + ")";
        if (record["reason"] != "") line += " (reason: " + record["reason"].get<std::string>() + ")";
        return line;
    };
    // Messages go before warnings whatever their order in the run; ReportedLines groups the log in
    // the same way, and the two must be changed together.
    for (const auto& message : report["messages"]) lines.push_back(withReason(message, "message: "));
    for (const auto& warning : report["warnings"]) lines.push_back(withReason(warning, "warning: "));
    const auto& totals = report["totals"];
    CRunRecord::Totals sums;
    sums.created = totals["new"];
    sums.replaced = totals["replaced"];
    sums.expanded = totals["expanded"];
    sums.unchanged = totals["unchanged"];
    sums.kept = totals["kept"];
    sums.deleted = totals["deleted"];
    sums.bytes = totals["bytes"];
    // The elapsed time is passed as 0, which is worded "0.000 s" and then replaced by T, the same
    // mark LogEvents puts in the log's line. The exit status is the report's own, so a difference
    // from the log is found.
    std::string summary = "summary: " + SummaryText(sums, 0, report["exit_status"]);
    lines.push_back(std::regex_replace(summary, std::regex("elapsed 0\\.000 s"), "elapsed T s"));
    return lines;
}

// The log's lines of the kinds a report holds (stage ends, messages,
// warnings, the summary), stage ends first, as LoggedAs orders them.
std::vector<std::string> ReportedLines(const std::vector<std::string>& events)
{
    std::vector<std::string> lines;
    // The outer loop runs over the kinds, so all stage ends come first, then messages, warnings
    // and the summary; within a kind the log's order stays. Lines of other kinds, such as "begin:
    // " or "outcome: ", are dropped.
    for (const char* kind : {"end: ", "message: ", "warning: ", "summary: "})
        for (const std::string& event : events)
            if (event.rfind(kind, 0) == 0) lines.push_back(event);
    return lines;
}

// Every outcome a caller tells apart, on the same update: its status under
// /QUIET, its report, and the report's records as the log has them.
TEST(UnattendedRunStatuses, EachOutcomeHasItsStatusAndAReportThatAgreesWithTheLog)
{
    // Prepares a Kestrune refresh that gets past its ini file; trees adds the further entries. A
    // TASK in a folder that does not exist gives a message and the run goes on, while a usable
    // TASK lets the stage change something.
    auto kestrune = [](test::Scenario& s, const std::string& trees) {
        s.Install("kestrune/Kestrune.exe", "kestrune executable");
        s.Update("Kestrune/rvt/t.txt", "task");
        s.Windows("rvasync.ini", "[kestrune]\r\nSYSTEM=" + s.Path("app/kestrune") + "\r\n" + trees);
    };
    const struct {
        const char* what;
        std::function<void(test::Scenario&)> setUp;
        std::string options;  // after the directories
        int status;
        const char* outcome;
    } rows[] = {
        {"completed", [](test::Scenario& s) { s.Install("CODE/Velkdll.dll", "old"); }, "", 0, "completed"},
        {"a warning gone past", [](test::Scenario& s) { s.Install("CODE/Velkdll.dll/in", "a folder"); }, "", 4,
         "completed with warnings"},
        {"a message gone past",
         [&](test::Scenario& s) { kestrune(s, "TASK=" + s.Path("no/such/folder/task") + "\r\n"); }, "", 4,
         "completed with warnings"},
        {"stopped with changes left",
         [&](test::Scenario& s) {
             // The Kestrune stage makes its changes first, then the Morivant stage stops for want
             // of its ini file. Changes are left behind, so the status is 1; the next row stops
             // before any change and gets 5.
             kestrune(s, "TASK=" + s.Path("k-task") + "\r\n");
             s.Update("Morivant/rvt/t.txt", "its MORIVANT.ini is missing");
         },
         "", 1, "stopped"},
        {"stopped with nothing changed", [](test::Scenario& s) { s.Update("Kestrune/rvt/t.txt", "task"); }, "", 5,
         "stopped, nothing changed"},
        {"command line refused", [](test::Scenario&) {}, " /FORCE", 2, "refused"},
        {"no system directory", [](test::Scenario&) {}, "no /SYSTEM", 3, "no directory"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Made anew for each row, so that neither files nor the appended log of one row reach the
        // next.
        test::Scenario s;
        row.setUp(s);
        std::string log = s.Path("run.log");
        std::string report = s.Path("run.json");
        std::string directories = "/SOURCE \"" + s.update + "\"";
        // "no /SYSTEM" is a mark for this test and never becomes part of the command line; the
        // other options are added behind the two directories.
        if (row.options != "no /SYSTEM") directories += " /SYSTEM \"" + s.install + "\"" + row.options;
        std::string line = directories + " /QUIET /LOG \"" + log + "\" /REPORT \"" + report + "\"";
        test::MessageCapture capture;
        EXPECT_EQ(RunApp(line), row.status);
        EXPECT_TRUE(capture.Messages().empty());

        // Parsing throws when the report is missing or is not JSON, which fails the test.
        nlohmann::json document = nlohmann::json::parse(test::ReadFile(report));
        EXPECT_EQ(document["format"], 1);
        EXPECT_EQ(document["status"], row.status);
        EXPECT_EQ(document["exit_status"], row.status);
        EXPECT_EQ(document["outcome"], row.outcome);
        EXPECT_EQ(document["command_line"], line);
        std::vector<std::string> events = LogEvents(log);
        // True only if the last line begins with "summary: ", which is nine characters long.
        EXPECT_EQ(events.back(), "summary: " + events.back().substr(9));
        EXPECT_EQ(events.back().substr(events.back().rfind(", exit status ")),
                  ", exit status " + std::to_string(row.status));
        // Both sides are in the same order, stage ends, messages, warnings, summary, so a record
        // found in only one of the two files breaks the equality.
        EXPECT_EQ(LoggedAs(document), ReportedLines(events));
        EXPECT_EQ(document["directories"]["source"], s.update);
        EXPECT_EQ(document["directories"]["windows"], s.windowsDir);
        // The outcome is the line just before the summary. An empty reason in the report stands
        // for a completed run, with or without warnings.
        std::string outcome = events[events.size() - 2];
        EXPECT_EQ(outcome, document["reason"] == "" ? "outcome: completed"
                                                   : "outcome: stopped: " + document["reason"].get<std::string>());
        EXPECT_LE(document["start"].get<std::string>(), document["end"].get<std::string>());

        // Without /QUIET the status stays 0; the report tells both.
        std::filesystem::remove(report);
        // The two pieces leave out just " /QUIET": the first ends where it begins and the second
        // starts at " /LOG", which follows it. The old report is removed first so that the one
        // read next can only come from this run. The log is not read again.
        EXPECT_EQ(RunApp(line.substr(0, line.find(" /QUIET")) + line.substr(line.find(" /LOG"))), 0);
        document = nlohmann::json::parse(test::ReadFile(report));
        EXPECT_EQ(document["exit_status"], 0);
        EXPECT_EQ(document["status"], row.status);
    }
}

// The worker's result and the run's record decide the status; an undo that
// put everything back is 5 whatever the stages had changed.
TEST(UnattendedRunStatuses, TheWorkersResultAndTheRecordGiveTheOutcome)
{
    using Outcome = CUpdateApp::Outcome;
    // The outcome is found in two steps: WorkerOutcome translates the result, then Settled refines
    // it by what the record says. Failures turn a completed run into one with warnings, and a stop
    // without changes becomes StoppedUnchanged. The rows for an incomplete undo differ only in the
    // changed flag and must agree, so that flag does not soften it.
    const struct {
        int result;
        bool changed;
        bool failures;
        Outcome outcome;
    } rows[] = {
        {kUpdateCompleted, true, false, Outcome::Completed},
        {kUpdateCompleted, false, false, Outcome::Completed},
        {kUpdateCompleted, true, true, Outcome::CompletedWithWarnings},
        {kUpdateStopped, true, true, Outcome::Stopped},
        {kUpdateStopped, false, true, Outcome::StoppedUnchanged},
        {kUpdateRolledBack, true, true, Outcome::StoppedUnchanged},
        {kUpdateRollbackIncomplete, true, true, Outcome::UndoIncomplete},
        {kUpdateRollbackIncomplete, false, true, Outcome::UndoIncomplete},
        {kUpdateLockTimedOut, false, true, Outcome::LockTimedOut},
        {kUpdateClosedWhileWaiting, false, false, Outcome::StoppedUnchanged},
        {-1, false, false, Outcome::StoppedUnchanged},  // the worker never ran
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.result) + (row.changed ? ", changed" : "") +
                     (row.failures ? ", failures" : ""));
        // Compared as int so that a failure prints numbers.
        EXPECT_EQ(static_cast<int>(CUpdateApp::Settled(CUpdateApp::WorkerOutcome(row.result), row.changed,
                                                        row.failures)),
                  static_cast<int>(row.outcome));
    }
}

// A report that cannot be written is a warning: a completed run then ends
// with 4, a stopped one keeps its status; either way the run goes on to
// its end and its log says why.
TEST(UnattendedRunStatuses, AReportThatCannotBeWrittenIsAWarningAndNoMore)
{
    for (bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "a stopped run" : "a completed run");
        test::Scenario s;
        // Without an rvasync.ini this stops the run with nothing changed, which is 5; the other
        // pass has nothing to do and would end with 0 but for the report.
        if (stopped) s.Update("Kestrune/rvt/t.txt", "task");
        std::string report = s.Path("no/such/folder/run.json");
        std::string log = s.Path("run.log");
        test::MessageCapture capture;
        EXPECT_EQ(RunApp("/SOURCE \"" + s.update + "\" /SYSTEM \"" + s.install + "\" /QUIET /REPORT \"" + report +
                         "\" /LOG \"" + log + "\""),
                  stopped ? 5 : 4);
        EXPECT_FALSE(test::Exists(report));
        // The missing folders must not be made just to hold the report.
        EXPECT_FALSE(test::Exists(s.Path("no")));
        std::vector<std::string> events = LogEvents(log);
        ASSERT_GE(events.size(), 3u);
        const std::string warning = "warning: Could not write report " + report + " (reason: ";
        // The warning is third from the end, just before outcome and summary, so it is logged
        // before the status is settled and can raise a completed run from 0 to 4.
        EXPECT_EQ(events[events.size() - 3].substr(0, warning.size()), warning);
        // The line ends with a closing parenthesis, which accounts for the 1; anything longer
        // means that a reason stands inside.
        EXPECT_GT(events[events.size() - 3].size(), warning.size() + 1) << "with the system's reason";
        EXPECT_EQ(events.back().substr(events.back().rfind(", exit status ")),
                  std::string(", exit status ") + (stopped ? "5" : "4"));
    }
}

TEST(UpdateLog, AMessageCarriesTheReasonSetForItAndShowsNoControlCharacter)
{
    test::TempDir dir;
    std::string path = dir / "log.txt";
    test::ResetApp();
    // Opened on theApp because AfxMessageBox writes to that log.
    ASSERT_TRUE(theApp.m_log.Open(path.c_str()));
    test::MessageCapture capture;
    // The reason belongs to the next message only: the first box below takes it and the second is
    // logged without one.
    report::SetFailureReason("Permission denied");
    AfxMessageBox("Could not open target file C:\\x", MB_ICONERROR);
    // The escape character must come out as the four visible characters \x1b and the newline as a
    // space, so that one message stays one line of the log.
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
    // Two objects that each open the same file stand for two runs logging at once; they share
    // nothing but the path.
    CUpdateLog first;
    CUpdateLog second;
    ASSERT_TRUE(first.Open(path.c_str()));
    ASSERT_TRUE(second.Open(path.c_str()));
    const std::string a(300, 'a');
    const std::string b(300, 'b');
    // Both threads write 500 lines of 300 equal letters, long enough for a torn write to show as a
    // line holding both letters or a stamp in the wrong place.
    std::thread other([&] {
        for (int i = 0; i < 500; ++i) second.Write("line", b.c_str());
    });
    for (int i = 0; i < 500; ++i) first.Write("line", a.c_str());
    other.join();
    first.Close();
    // Both logs are closed before the file is read.
    second.Close();

    std::vector<std::string> events = LogEvents(path);
    ASSERT_EQ(events.size(), 1000u);
    // How the two writers take turns is left open; only whole lines and their number are checked.
    for (const std::string& event : events) ASSERT_TRUE(event == "line: " + a || event == "line: " + b) << event;
}

TEST(UpdateLog, TallyTextNamesWhatWasDone)
{
    StageTally one;
    // Ones throughout test the singular: "1 file copied", "1 byte written".
    one.filesCopied = one.filesExpanded = one.filesKept = one.directoriesMade = one.bytesWritten = 1;
    one.valuesWritten = one.filesDeleted = 1;
    StageTally some;
    some.filesCopied = 3;
    some.bytesWritten = 4096;
    some.valuesWritten = 2;
    // Counts of zero are left out, so a tally of zeros needs words of its own.
    EXPECT_STREQ(TallyText(StageTally()), "nothing done");
    EXPECT_STREQ(TallyText(one), "1 file copied, 1 expanded, 1 kept, 1 directory made, 1 byte written, "
                                 "1 profile value written, 1 file deleted");
    EXPECT_STREQ(TallyText(some), "3 files copied, 4096 bytes written, 2 profile values written");
    StageTally inUse;
    // Moved aside, replaced and deleted at restart have no noun and read the same for 1 as for 3.
    // They follow the copied files in the text.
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
    // The same file is told twice, first with the reason it could not be touched and then with
    // what became of it. Whichever text is empty leaves no comma or parentheses behind.
    log.OnInUse("C:\\APP\\CODE\\Kestrune.exe", "", "Sharing violation.");
    log.OnInUse("C:\\APP\\CODE\\Kestrune.exe", "replaced at restart", "");
    log.Close();
    EXPECT_EQ(LogEvents(path), (std::vector<std::string>{
                                   "in use: C:\\APP\\CODE\\Kestrune.exe (reason: Sharing violation.)",
                                   "in use: C:\\APP\\CODE\\Kestrune.exe, replaced at restart",
                               }));
}

}  // namespace
