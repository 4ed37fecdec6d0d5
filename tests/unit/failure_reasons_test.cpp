// The system's reason for a failure, written in the log beside the message
// it caused, and the failures the update does not check, logged as
// warnings with theirs while the update goes on.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/update_app.h"
#include "engine/report.h"
#include "platform/failure.h"
#include "scenario.h"

namespace {

// A line of the log as the case expects it: `reason` is the errno whose
// text must follow it natively, 0 for a line without a reason. Under Wine
// the reason is FormatMessage's text, which is only required to be there.
struct Line {
    std::string text;
    int reason;
};

struct Case {
    const char* what;
    std::function<std::vector<Line>(test::Scenario&)> prepare;
};

// The message and warning lines of a log, without their time stamps.
std::vector<std::string> Told(const std::string& path)
{
    std::vector<std::string> told;
    std::istringstream in(test::ReadFile(path));
    for (std::string line; std::getline(in, line);) {
        std::string event = line.substr(line.find("] ") + 2);  // after the time and the process id
        if (event.rfind("message: ", 0) == 0 || event.rfind("warning: ", 0) == 0) told.push_back(event);
    }
    return told;
}

void ExpectLine(const std::string& got, const Line& expected)
{
    if (expected.reason == 0) {
        EXPECT_EQ(got, expected.text);
        return;
    }
#ifdef _WIN32
    std::string prefix = expected.text + " (reason: ";
    EXPECT_EQ(got.rfind(prefix, 0), 0u) << got;
    EXPECT_GT(got.size(), prefix.size() + 1) << got;
    EXPECT_EQ(got.back(), ')') << got;
#else
    EXPECT_EQ(got, expected.text + " (reason: " + std::strerror(expected.reason) + ")");
#endif
}

// A package with its executable in place; its trees as given.
void Kestrune(test::Scenario& s, const std::string& trees)
{
    s.Install("kestrune/Kestrune.exe", "kestrune executable");
    s.Windows("rvasync.ini", "[kestrune]\r\nSYSTEM=" + s.Path("app/kestrune") + "\r\n" + trees);
}

TEST(ScenarioReasons, EachFailureIsLoggedWithTheSystemsReason)
{
    const Case cases[] = {
        {"an executable that cannot be opened",
         [](test::Scenario& s) {
             s.Update("Kestrune/rvt/t.txt", "task");
             s.Windows("rvasync.ini", "[kestrune]\r\nSYSTEM=" + s.Path("nowhere") + "\r\n");
             return std::vector<Line>{
                 {"message: Could not open source file " + s.Path("nowhere") + "\\Kestrune.exe (-1)", ENOENT}};
         }},
        {"a target directory that cannot be made",
         [](test::Scenario& s) {
             s.Update("Kestrune/rvt/t.txt", "task");
             Kestrune(s, "task=" + s.Path("no/task") + "\r\n");
             std::string target = s.Path("no/task");
             return std::vector<Line>{{"message: Could not create target directory " + target + ".", ENOENT}};
         }},
        {"a compressed source shorter than its header says: no reason of the system's",
         [](test::Scenario& s) {
             std::string stored = test::Szdd("content cut short");
             s.Update("Kestrune/rvt/cut.tx_", stored.substr(0, stored.size() - 4));
             Kestrune(s, "task=" + s.Path("k") + "\r\n");
             return std::vector<Line>{{"message: Could not read source file cut.tx_ (file: " + s.update +
                                           "\\Kestrune\\rvt\\cut.tx_)",
                                       0}};
         }},
        {"a tree source that cannot be entered",
         [](test::Scenario& s) {
             s.Update("Kestrune/rvt", "a file where the tree would be");
             Kestrune(s, "task=" + s.Path("k") + "\r\n");
             return std::vector<Line>{
                 {"warning: Could not enter source directory " + s.update + "\\Kestrune\\rvt", ENOTDIR}};
         }},
        {"a definition that cannot be merged into a read-only file",
         [](test::Scenario& s) {
             s.Update("SEG_TERM.INI", "[Terminator1]\r\nA=1\r\n[Terminator2]\r\nA=2\r\n[Terminator3]\r\nA=3\r\n");
             s.Install("SYSTEM/SEG_TERM.INI", "[Terminator1]\r\nB=1\r\n");
             test::MakeReadOnly(s.install + "/SYSTEM/SEG_TERM.INI");
             std::vector<Line> lines;
             for (const char* section : {"Terminator1", "Terminator2", "Terminator3"})
                 lines.push_back({std::string("warning: Could not write A in section ") + section + " of " + s.install +
                                      "\\SYSTEM\\SEG_TERM.INI",
                                  EACCES});
             return lines;
         }},
        {"retired libraries that cannot be deleted; one that is not there is no failure",
         [](test::Scenario& s) {
             s.Install("CODE/Velkdll.dll", "old");
             test::MakeReadOnly(s.install + "/CODE/Velkdll.dll");
             return std::vector<Line>{{"warning: Could not delete " + s.install + "\\CODE\\Velkdll.dll", EACCES}};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::Scenario s;
        std::vector<Line> expected = c.prepare(s);
        std::string log = s.Path("run.log");
        test::ResetApp();
        ASSERT_TRUE(theApp.m_log.Open(log.c_str()));
        report::SetListeners({&theApp.m_log});
        s.Run();
        report::SetListeners({});
        theApp.m_log.Close();

        std::vector<std::string> told = Told(log);
        ASSERT_EQ(told.size(), expected.size()) << test::ReadFile(log);
        for (std::size_t i = 0; i < told.size(); ++i) ExpectLine(told[i], expected[i]);
    }
}

// A thread keeps its failure's texts in bounded storage: the longest the
// system gives (FormatMessage's 511 bytes) and long paths come back whole;
// past the bound a text is cut before a whole UTF-8 character.
TEST(FailureTexts, ComeBackWholeAndAreCutOnlyPastTheirBound)
{
    const std::string e = "\xc3\xa9";
    std::string many;
    for (int i = 0; i < 750; ++i) many += e;
    std::string cut;
    for (int i = 0; i < 511; ++i) cut += e;
    const struct {
        std::string reason;
        std::string kept;
    } rows[] = {
        {std::string(511, 'r'), std::string(511, 'r')},
        {std::string(1023, 'r'), std::string(1023, 'r')},
        {std::string(1024, 'r'), std::string(1023, 'r')},
        {many, cut},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.reason.size());
        failure::Keep(row.reason);
        EXPECT_EQ(failure::LastReason(), row.kept);
        report::SetFailureReason(row.reason.c_str());
        EXPECT_EQ(report::TakeFailureReason(), row.kept);
        EXPECT_EQ(report::TakeFailureReason(), "") << "taken";
    }
    const std::string folder = "C:\\" + std::string(5000, 'd');
    {
        report::SourceFolder outer(folder.c_str());
        {
            report::SourceFolder inner("C:\\inner");
            report::SetFailurePath("a.txt");
            EXPECT_EQ(report::TakeFailurePath(), "C:\\inner\\a.txt");
        }
        report::SetFailurePath("b.txt");
        EXPECT_EQ(report::TakeFailurePath(), folder + "\\b.txt");
        report::SetFailurePath("C:\\full\\c.txt");
        EXPECT_EQ(report::TakeFailurePath(), "") << "a full path is shown by the message itself";
    }
    failure::KeepNone();
    EXPECT_EQ(failure::LastReason(), "");
}

}  // namespace
