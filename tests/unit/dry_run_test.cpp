// A dry run (/DRYRUN) against the run it plans, on a table of small
// updates: the plan's log says what the real run's log then says, line by
// line from the first stage on (changes, messages, warnings, tallies and
// outcome), with the same exit status; the dry run leaves every file and
// folder as it was (bytes, mode, times, identity); and a second real run
// changes nothing and tells only what it left alone.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/update_app.h"
#include "platform/files.h"
#include "platform/sys.h"
#include "scenario.h"

namespace fs = std::filesystem;

namespace {

using test::RunApp;

// The log's events from the first stage on, without time and process id.
std::vector<std::string> Events(const std::string& log)
{
    std::vector<std::string> events;
    std::istringstream in(test::ReadFile(log));
    int line = 0;
    for (std::string text; std::getline(in, text); ++line) {
        if (line < 6) continue;  // the start, command line and directories
        // A summary's elapsed time differs from run to run.
        static const std::regex elapsed("(, elapsed )\\d+\\.\\d{3}( s)");
        events.push_back(std::regex_replace(text.substr(text.find("] ") + 2), elapsed, "$1T$2"));
    }
    return events;
}

std::vector<std::string> Changes(const std::vector<std::string>& events)
{
    std::vector<std::string> changes;
    for (const std::string& event : events)
        if (event.rfind("change: ", 0) == 0) changes.push_back(event.substr(8));
    return changes;
}

// Every entry below the roots: its kind, permissions, size, last-write
// time, identity and bytes.
std::map<std::string, std::string> Snapshot(const std::vector<std::string>& roots)
{
    std::map<std::string, std::string> entries;
    auto add = [&entries](const fs::path& path) {
        std::error_code error;
        fs::file_status status = fs::symlink_status(path, error);
        if (error || !fs::exists(status)) return;
        std::ostringstream what;
        what << static_cast<int>(status.type()) << ' ' << static_cast<unsigned>(status.permissions()) << ' '
             << fs::last_write_time(path, error).time_since_epoch().count();
        files::Identity identity;
        if (files::GetIdentity(path.string().c_str(), &identity))
            what << ' ' << identity.volume << ':' << identity.file[0] << ':' << identity.file[1];
        if (fs::is_regular_file(status))
            what << ' ' << fs::file_size(path, error) << ' ' << test::ReadFile(path.string());
        entries[path.string()] = what.str();
    };
    for (const std::string& root : roots) {
        add(root);
        std::error_code error;
        if (!fs::is_directory(fs::symlink_status(root, error))) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root, error)) add(entry.path());
    }
    return entries;
}

class DryRunScenario : public ::testing::Test {
public:
    // One update laid out by the row, planned, run, and run again.
    struct Row {
        const char* name;
        std::function<void(DryRunScenario&)> layOut;
    };

    void Check(const Row& row)
    {
        SCOPED_TRACE(row.name);
        test::Scenario scenario;
        s = &scenario;
        own = s->Own("f.txt");
        row.layOut(*this);
        std::vector<std::string> roots = {s->Path(""), s->windowsDir + "/" + own, s->windowsDir + "/system/" + own,
                                          s->windowsSystem + "/" + own, s->windowsDir + "/rvasync.ini"};
        test::TempDir logs;
        auto run = [&](const std::string& options, const std::string& log) {
            return RunApp("/SOURCE \"" + s->update + "\" /SYSTEM \"" + s->install + "\" /QUIET /LOG \"" +
                          (logs / log) + "\" " + options);
        };
        std::map<std::string, std::string> before = Snapshot(roots);
        int planned = run("/DRYRUN", "plan.log");
        EXPECT_EQ(Snapshot(roots), before) << "the dry run changed something";
        int real = run("", "real.log");
        EXPECT_EQ(planned, real);
        std::vector<std::string> plan = Events(logs / "plan.log");
        EXPECT_EQ(plan, Events(logs / "real.log"));
        EXPECT_FALSE(plan.empty());

        std::map<std::string, std::string> after = Snapshot(roots);
        EXPECT_EQ(run("", "again.log"), real);
        EXPECT_EQ(Snapshot(roots), after) << "the second run changed something";
        for (const std::string& change : Changes(Events(logs / "again.log")))
            EXPECT_TRUE(change.rfind("unchanged ", 0) == 0 || change.rfind("kept ", 0) == 0) << change;
        s = nullptr;
    }

    // A Kestrune package whose trees go below the scenario's folder, the
    // task tree where `task` says.
    void Kestrune(const std::string& task = "k/task")
    {
        s->Install("kestrune/Kestrune.exe", "kestrune executable");
        s->Windows("rvasync.ini", "[kestrune]\r\nSYSTEM=" + s->Path("app/kestrune") + "\r\ntask=" + s->Path(task) +
                                      "\r\nsettings=" + s->Path("k/settings") + "\r\n");
    }
    // The task and script trees of a Kestrune package in one folder, each
    // with the same file of the same time: the second copy lands where the
    // first did, and finds it as it would make it.
    void TwoCopiesOfOneTask()
    {
        s->Install("kestrune/Kestrune.exe", "kestrune executable");
        std::string shared = s->Path("app/shared");
        s->Windows("rvasync.ini", "[kestrune]\r\nSYSTEM=" + s->Path("app/kestrune") + "\r\ntask=" + shared +
                                      "\r\nscript=" + shared + "\r\n");
        s->Update("Kestrune/rvt/t.tsk", "the same task");
        s->Update("Kestrune/rvp/t.tsk", "the same task");
        fs::path first = s->update + "/Kestrune/rvt/t.tsk";
        fs::file_time_type time = fs::last_write_time(first) - std::chrono::hours(2);
        fs::last_write_time(first, time);
        fs::last_write_time(s->update + "/Kestrune/rvp/t.tsk", time);
    }
    void Delimiters(const std::string& installed, const std::string& first = "|")
    {
        s->Update("SEG_TERM.INI",
                  "[Terminator1]\r\nPIPE=" + first + "\r\n[Terminator2]\r\nPIPE=1\r\n[Terminator3]\r\nPIPE=2\r\n");
        s->Install("SYSTEM/SEG_TERM.INI", installed);
    }
    std::string Installed(const std::string& name) const { return s->windowsDir + "/" + name; }

    test::Scenario* s = nullptr;
    std::string own;  // a name of the test's own in the Windows directories
};

TEST_F(DryRunScenario, ThePlanIsWhatTheRunDoesAndChangesNothing)
{
    const Row rows[] = {
        {"a new file in a new folder", [](DryRunScenario& t) { t.s->Update("Win/" + t.own + "/a.txt", "a"); }},
        {"a file replaced",
         [](DryRunScenario& t) {
             t.s->Update("Win/" + t.own, "new bytes");
             t.s->Windows(t.own, "old");
         }},
        {"a read-only file replaced",
         [](DryRunScenario& t) {
             t.s->Update("Win/" + t.own, "new bytes");
             t.s->Windows(t.own, "old");
             test::MakeReadOnly(t.Installed(t.own));
         }},
        {"a compressed file expanded, in both Windows trees",
         [](DryRunScenario& t) {
             std::string name = t.own.substr(0, t.own.size() - 1) + "_";
             t.s->Update("Win/" + name, test::Szdd("expanded bytes", 't'));
             t.s->Update("Win/system/" + name, test::Szdd("expanded bytes", 't'));
         }},
        {"a settings file kept, a package's executable and a task copied",
         [](DryRunScenario& t) {
             t.Kestrune();
             t.s->Update("Kestrune/rvt/t.tsk", "task");
             t.s->Update("Kestrune/rvs/colors.set", "new colours");
             t.s->Install("../k/settings/colors.set", "the user's colours");
         }},
        {"one target written twice with the same bytes and time", [](DryRunScenario& t) { t.TwoCopiesOfOneTask(); }},
        {"a target folder that cannot be made",
         [](DryRunScenario& t) {
             t.Kestrune("nowhere/deeper/task");
             t.s->Update("Kestrune/rvt/t.tsk", "task");
             t.s->Update("Win/" + t.own, "after the failure");
         }},
        {"a source that cannot be read",
         [](DryRunScenario& t) {
             t.s->Update("Win/" + t.own, "unreadable");
             fs::permissions(t.s->update + "/Win/" + t.own, fs::perms::none);
             t.s->Install("CODE/Velkdll.dll", "old");
         }},
        {"a damaged compressed source",
         [](DryRunScenario& t) {
             std::string whole = test::Szdd(std::string(300, 'z'), 't');
             t.s->Update("Win/" + t.own.substr(0, t.own.size() - 1) + "_", whole.substr(0, whole.size() - 40));
             t.s->Install("CODE/Velkdll.dll", "old");
         }},
        {"no package configuration", [](DryRunScenario& t) { t.s->Update("Kestrune/rvt/t.tsk", "task"); }},
        {"retired libraries present, one read-only",
         [](DryRunScenario& t) {
             t.s->Install("CODE/Velkdll.dll", "old");
             t.s->Install("CODE/VelkD32.dll", "old");
             test::MakeReadOnly(t.s->install + "/CODE/VelkD32.dll");
         }},
        {"a delimiter merged", [](DryRunScenario& t) { t.Delimiters("[Terminator1]\r\nTAB=t\r\n"); }},
        {"a delimiter already there", [](DryRunScenario& t) {
             t.Delimiters("[Terminator1]\r\nPIPE=old\r\n");
             t.s->Update("Win/" + t.own, "so that something changes");
         }},
        {"a delimiter already as it would be written", [](DryRunScenario& t) {
             t.Delimiters("[Terminator1]\r\nPIPE=NONE\r\n[Terminator2]\r\nPIPE=1\r\n[Terminator3]\r\nPIPE=2\r\n",
                          "NONE");
             t.s->Update("Win/" + t.own, "so that something changes");
         }},
        {"a delimiter that cannot be written", [](DryRunScenario& t) {
             t.Delimiters("[Terminator1]\r\nTAB=t\r\n");
             test::MakeReadOnly(t.s->install + "/SYSTEM/SEG_TERM.INI");
             t.s->Update("Win/" + t.own, "so that something changes");
         }},
    };
    for (const Row& row : rows) Check(row);
}

// Where the platform shows no plan (Windows), a dry run needs the log: one
// box says so and nothing is done; elsewhere the plan needs no log.
TEST_F(DryRunScenario, WithoutALogThePlanNeedsSomewhereToGo)
{
    test::Scenario scenario;
    scenario.Update("Win/" + scenario.Own("f.txt"), "new");
    std::map<std::string, std::string> before = Snapshot({scenario.Path("")});
    test::MessageCapture capture;
    const std::string directories = "/SOURCE \"" + scenario.update + "\" /SYSTEM \"" + scenario.install + "\"";
    EXPECT_EQ(RunApp(directories + " /DRYRUN"), 0);
    EXPECT_EQ(RunApp(directories + " /DRYRUN /QUIET"), AfxPlanLinesShown() ? 0 : 2);
    if (AfxPlanLinesShown()) {
        EXPECT_TRUE(capture.Messages().empty());
    } else {
        EXPECT_EQ(capture.Messages(),
                  std::vector<std::string>{"A dry run (/DRYRUN) needs a log for its plan: give /LOG and a file"});
    }
    EXPECT_EQ(Snapshot({scenario.Path("")}), before);
}

}  // namespace
