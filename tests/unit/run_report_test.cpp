// The record of a run (what its summary line and report are made of), the
// report's document, and the whole-file write that puts it in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/run_record.h"
#include "app/run_report.h"
#include "platform/failure.h"
#include "platform/whole_file.h"
#include "test_support.h"

namespace {

// A record listening to the run's events while it lives.
struct Listening {
    CRunRecord record;
    // The record is registered by address, so this object has to stay alive and in place until the
    // destructor clears the listener list.
    Listening()
    {
        record.Begin();
        report::SetListeners({&record});
    }
    ~Listening()
    {
        // The destructor's body runs before its members are destroyed, so the list lets go of the
        // record while the record still exists.
        report::SetListeners({});
        report::BeginRun();  // no restart pending for the tests after
    }
};

TEST(RunRecord, CountsEachChangeByItsWord)
{
    Listening run;
    report::BeginStage("Windows tree");
    report::Changed(Change::created, "C:\\WINDOWS\\a.txt");
    report::Changed(Change::created, "C:\\WINDOWS\\b.txt");
    report::Changed(Change::replaced, "C:\\WINDOWS\\c.txt");
    report::Changed(Change::expanded, "C:\\WINDOWS\\d.dll", "D.DL_");
    report::Changed(Change::unchanged, "C:\\WINDOWS\\e.txt");
    report::Changed(Change::kept, "C:\\APP\\colors.set");
    report::Changed(Change::madeDirectory, "C:\\WINDOWS\\sub");
    report::Changed(Change::merged, "C:\\APP\\SYSTEM\\SEG_TERM.INI", "Pipe");
    report::Changed(Change::deleted, "C:\\APP\\CODE\\Velkdll.dll");
    report::Changed(Change::restored, "C:\\WINDOWS\\f.txt");
    report::Changed(Change::removed, "C:\\WINDOWS\\g.txt");
    report::FileWritten("a.txt", "C:\\WINDOWS\\a.txt", 1000);
    report::EndStage(TRUE);
    report::BeginStage("Windows system tree");
    report::FileWritten("b.txt", "C:\\WINDOWS\\SYSTEM32\\b.txt", 24);
    report::EndStage(FALSE);

    // Both stages add up here: 1000 + 24 gives 1024 bytes, and the two created files give "2 new".
    // The made directory, the merged profile and the restored and removed files have no word in
    // the line. The elapsed time and the exit status are passed in, not taken from the record.
    EXPECT_EQ(SummaryText(run.record.GetTotals(), 1.5, 4),
              "2 new, 1 replaced, 1 expanded, 1 unchanged, 1 kept, 1 deleted, 1024 bytes, elapsed 1.500 s, "
              "exit status 4");
    std::vector<CRunRecord::FileRecord> files = run.record.Files();
    // Each of the eleven Changed calls gives one file record, in call order, which makes index 3
    // the expanded d.dll. The two FileWritten calls add none.
    ASSERT_EQ(files.size(), 11u);
    EXPECT_EQ(files[3].change, Change::expanded);
    EXPECT_EQ(files[3].path, "C:\\WINDOWS\\d.dll");
    EXPECT_EQ(files[3].detail, "D.DL_");
    std::vector<CRunRecord::StageRecord> stages = run.record.Stages();
    ASSERT_EQ(stages.size(), 2u);
    EXPECT_TRUE(stages[0].completed);
    EXPECT_FALSE(stages[1].completed);
    // A stage's tally holds its own work alone: 24 bytes here, not the 1024 of the whole run.
    EXPECT_EQ(stages[1].tally.bytesWritten, 24u);
}

// Whether a stopped run changed anything decides between 1 and 5: every
// kind of change a stage counts says yes, a kept file does not.
TEST(RunRecord, TellsFromTheStagesTalliesWhetherAnythingChanged)
{
    // Each row makes at most one report. The empty file has zero bytes and still counts as a
    // change, so the answer cannot rest on the byte count.
    const struct {
        const char* what;
        std::function<void()> done;
        bool changed;
    } rows[] = {
        {"nothing", [] {}, false},
        {"a settings file kept", [] { report::FileKept(); }, false},
        {"a warning", [] { report::Warning("Could not delete x", "Permission denied"); }, false},
        {"a file copied", [] { report::FileWritten("a", "C:\\a", 1); }, true},
        {"an empty file copied", [] { report::FileWritten("a", "C:\\a", 0); }, true},
        {"a directory made", [] { report::DirectoryMade(); }, true},
        {"a profile value written", [] { report::ValueWritten(); }, true},
        {"a file deleted", [] { report::FileDeleted(); }, true},
        {"a library moved aside", [] { report::LibraryMovedAside("C:\\a.dll"); }, true},
        {"a file replaced at restart", [] { report::FileReplacedAtRestart("C:\\a.exe", 10); }, true},
        {"a file deleted at restart", [] { report::FileDeletedAtRestart("C:\\a.dll"); }, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // A new record for each row, so that a change counted in one row cannot answer for the
        // next.
        Listening run;
        // A stage that completes without a change comes first and the row's work falls in a
        // second, stopped one, so the answer has to look beyond the first stage.
        report::Stage("Kestrune refresh", [] { return TRUE; });
        report::Stage("Morivant refresh", [&] {
            row.done();
            return FALSE;
        });
        EXPECT_EQ(run.record.ChangedAnything(), row.changed);
        // A stage that returns FALSE is no failure by itself: only the warning row has one. The
        // std::string makes this a comparison of text, not of pointers.
        EXPECT_EQ(run.record.HadFailures(), std::string(row.what) == "a warning");
    }
}

TEST(RunReport, TheDocumentHoldsEveryRecordOfTheRun)
{
    Listening run;
    report::BeginStage("Windows tree");
    report::Changed(Change::expanded, "C:\\WINDOWS\\d.dll", "D.DL_");
    report::DirectoryMade();
    report::Warning("Could not set the last write time of C:\\WINDOWS\\d.dll", "Access denied");
    report::FileReplacedAtRestart("C:\\APP\\CODE\\Kestrune.exe", 10);
    report::EndStage(FALSE);
    // The message is put into the record directly, while the warning above arrives through the
    // listener. Each ends up in its own array of the document.
    run.record.AddMessage("Could not open source file \"q\" (-1)", "No such file or directory", "C:\\UPD\\q");
    RunFacts facts;
    facts.version = "1.0.0";
    facts.commandLine = "/SOURCE C:\\UPD /SYSTEM C:\\APP /REPORT r.json";
    facts.sourceDir = "C:\\UPD";
    facts.outcome = "stopped";
    facts.reason = "Could not open source file \"q\" (-1)";
    // The two status values differ, so that a mix-up of the fields would show.
    facts.status = 1;
    facts.exitStatus = 0;

    // The parser throws on malformed text, so the test also fails if the document is not valid
    // JSON.
    nlohmann::json document = nlohmann::json::parse(ReportDocument(facts, run.record));
    EXPECT_EQ(document["command_line"], facts.commandLine);
    EXPECT_EQ(document["directories"]["source"], "C:\\UPD");
    EXPECT_EQ(document["reason"], facts.reason);
    EXPECT_EQ(document["status"], 1);
    EXPECT_EQ(document["exit_status"], 0);
    // These counts come from DirectoryMade and FileReplacedAtRestart: one directory, one
    // replacement and its 10 bytes. The Changed call leaves files_expanded at 0 and shows in the
    // file list and the totals instead.
    EXPECT_EQ(document["stages"], nlohmann::json::parse(R"([{"name": "Windows tree", "completed": false,
        "files_copied": 0, "files_expanded": 0, "files_kept": 0, "directories_made": 1, "bytes_written": 10,
        "values_written": 0, "files_deleted": 0, "moved_aside": 0, "replaced_at_restart": 1,
        "deleted_at_restart": 0}])"));
    EXPECT_EQ(document["files"], nlohmann::json::parse(
                                     R"([{"change": "expanded", "path": "C:\\WINDOWS\\d.dll", "detail": "D.DL_"}])"));
    // The text contains a closing parenthesis followed by a quote, after the -1, which would end a
    // raw string without a delimiter. The word json in the delimiter keeps it open.
    EXPECT_EQ(document["messages"], nlohmann::json::parse(R"json([{"text": "Could not open source file \"q\" (-1)",
        "reason": "No such file or directory", "file": "C:\\UPD\\q"}])json"));
    EXPECT_EQ(document["warnings"], nlohmann::json::parse(R"([{"text":
        "Could not set the last write time of C:\\WINDOWS\\d.dll", "reason": "Access denied"}])"));
    EXPECT_EQ(document["in_use"], nlohmann::json::parse(R"([{"path": "C:\\APP\\CODE\\Kestrune.exe",
        "what": "replaced at restart", "reason": ""}])"));
    EXPECT_EQ(document["totals"]["expanded"], 1);
}

// A name the file system gives as bytes that are no UTF-8 (POSIX) or in
// the code page (Windows) still gives a document that parses.
TEST(RunReport, ANameThatIsNoUtf8StillGivesADocument)
{
    Listening run;
    // The byte E9 opens a three-byte sequence in UTF-8, but a full stop follows, so the name is
    // malformed. The full stop is no hex digit and so also ends the escape.
    report::Changed(Change::created, "C:\\WINDOWS\\caf\xe9.txt");
    nlohmann::json document = nlohmann::json::parse(ReportDocument(RunFacts(), run.record));
    std::string path = document["files"][0]["path"];
    // What stands in for the byte is left open. The text on both sides has to survive, and the
    // path has to be longer than the name without the byte, so it may not be dropped silently.
    EXPECT_EQ(path.rfind("C:\\WINDOWS\\caf", 0), 0u);
    EXPECT_EQ(path.substr(path.size() - 4), ".txt");
    EXPECT_GT(path.size(), std::string("C:\\WINDOWS\\caf.txt").size());
}

class WholeFile : public ::testing::Test {
protected:
    test::TempDir dir;
    // The length goes along with the pointer, so empty content is a write of zero bytes.
    bool Write(const std::string& path, const std::string& content)
    {
        return wholefile::Replace(path.c_str(), content.data(), content.size()) != FALSE;
    }
    // The names in the folder, so that a temporary left shows.
    std::vector<std::string> Names(const std::string& folder)
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        // A directory iterator gives its entries in no set order, so they are sorted before a
        // comparison.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(WholeFile, MakesOrReplacesTheFileAndLeavesNothingBeside)
{
    std::string path = dir / "run.json";
    ASSERT_TRUE(Write(path, "{\"first\": 1}\n"));
    EXPECT_EQ(test::ReadFile(path), "{\"first\": 1}\n");
    // Three bytes replace thirteen: a write that did not cut the old file would leave a tail of
    // the first content.
    ASSERT_TRUE(Write(path, "{}\n"));
    EXPECT_EQ(test::ReadFile(path), "{}\n");
    ASSERT_TRUE(Write(path, ""));
    EXPECT_EQ(test::ReadFile(path), "");
    EXPECT_EQ(Names(dir.Text()), std::vector<std::string>{"run.json"});
}

TEST_F(WholeFile, WhatCannotBeWrittenFailsWithTheSystemsReasonAndLeavesAllAsItWas)
{
    std::filesystem::create_directories(dir / "a folder");
    // The folder is not empty, so a write that removed or emptied it would be seen at the end.
    test::WriteFile(dir / "a folder/inside", "kept");
    const struct {
        const char* what;
        std::string path;
    } rows[] = {
        {"a missing folder", dir / "no/such/run.json"},
        {"a folder at the name", dir / "a folder"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_FALSE(Write(row.path, "{}\n"));
        EXPECT_NE(failure::LastReason(), "");
    }
    EXPECT_EQ(test::ReadFile(dir / "a folder/inside"), "kept");
    // The single name shows two things: no temporary is left, and the missing folders of the first
    // row were not made on the way.
    EXPECT_EQ(Names(dir.Text()), std::vector<std::string>{"a folder"});
}

}  // namespace
