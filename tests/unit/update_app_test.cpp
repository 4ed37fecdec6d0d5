#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/update_app.h"
#include "platform/sys.h"
#include "test_support.h"

namespace {

struct CommandLineCase {
    const char* line;
    const char* source;
    const char* system;
    const char* message;  // "" when none
    const char* log = "";
    bool quiet = false;
    bool usage = false;  // /?: no box here, start-up shows the usage
    unsigned retry = kDefaultRetrySeconds;
};

// Working string in; the two directories, the log, /QUIET and the one
// message box out (under /QUIET no box, the message in the log).
const CommandLineCase kCases[] = {
    {"", "", "", ""},
    {"   ", "", "", ""},
    {"/SOURCE C:\\UPD /SYSTEM C:\\APP", "C:\\UPD", "C:\\APP", ""},
    {"/system C:\\APP /Source C:\\UPD /UNIQUE 17", "C:\\UPD", "C:\\APP", ""},
    {"/SOURCEC:\\UPD /SYSTEMC:\\APP", "C:\\UPD", "C:\\APP", ""},
    {"/SOURCE \"C:\\My Update\" /SYSTEM \"  C:\\APP  \"", "C:\\My Update", "C:\\APP", ""},
    {"/SOURCE \"C:\\UPD\"/SYSTEM C:\\APP", "C:\\UPD", "C:\\APP", ""},
    {"/SOURCE \"\" /SYSTEM C:\\APP", "", "C:\\APP", ""},
    {"/SOURCE C:\\UPD", "C:\\UPD", "", ""},
    {"/SOURCE C:\\OLD /SYSTEM C:\\APP /SOURCE C:\\UPD", "C:\\UPD", "C:\\APP", ""},
    {"/SYSTEM C:\\APP /SOURCE C:\\UPD /SOURCE", "C:\\UPD", "C:\\APP", ""},
    {"/SOURCE /SYSTEM C:\\APP", "/SYSTEM", "", "Invalid command line \"C:\\APP\""},
    {"/SYSTEMS C:\\APP /SOURCE C:\\UPD", "", "S", "Invalid command line \"C:\\APP /SOURCE C:\\UPD\""},
    {"/SOURCE \"C:\\My Update /SYSTEM C:\\APP", "\"C:\\My", "", "Invalid command line \"Update /SYSTEM C:\\APP\""},
    {"/SOURCE C:\\UPD\t/SYSTEM C:\\APP", "C:\\UPD\t/SYSTEM", "", "Invalid command line \"C:\\APP\""},
    {"/SOURCE C:\\UPD /FORCE /SYSTEM C:\\APP", "C:\\UPD", "", "Invalid command line \"/FORCE /SYSTEM C:\\APP\""},
    {"/SOURCE C:\\UPD /SYSTEM C:\\APP  \t \t", "C:\\UPD", "C:\\APP", ""},
    {"/UNIQUE \"a b\" /SOURCE x /SYSTEM y", "x", "y", ""},
    {"/unique", "", "", ""},
    {"/SOURCE x /SYSTEM y trailing words", "x", "y", "Invalid command line \"trailing words\""},
    // The options of unattended runs.
    {"/SOURCE x /SYSTEM y /LOG run.log /QUIET", "x", "y", "", "run.log", true},
    {"/quiet/Log\"my run.log\"/SOURCE x /SYSTEM y", "x", "y", "", "my run.log", true},
    {"/LOG a.log /SOURCE x /LOG b.log /SYSTEM y", "x", "y", "", "b.log"},
    {"/SOURCE x /SYSTEM y /LOG", "x", "y", ""},
    {"/LOG run.log /SOURCE x /FORCE", "x", "", "Invalid command line \"/FORCE\"", "run.log"},
    {"/QUIET /LOG run.log /SOURCE x /FORCE", "x", "", "Invalid command line \"/FORCE\"", "run.log", true},
    // After refused text, /QUIET and /LOG still count, and nothing else.
    {"/SOURCE x /FORCE /QUIET /SYSTEM y /LOG run.log", "x", "",
     "Invalid command line \"/FORCE /QUIET /SYSTEM y /LOG run.log\"", "run.log", true},
    {"/SOURCE x /FORCE \"/QUIET\" /UNIQUE /QUIET", "x", "",
     "Invalid command line \"/FORCE \"/QUIET\" /UNIQUE /QUIET\""},
    {"/QUIETLY /LOG run.log", "", "", "Invalid command line \"LY /LOG run.log\"", "run.log", true},
    {"/?", "", "", "", "", false, true},
    {"/SOURCE x /? /SYSTEM y", "x", "y", "", "", false, true},
    {"/SOURCE x /FORCE /? /LOG run.log", "x", "", "Invalid command line \"/FORCE /? /LOG run.log\"", "run.log", false,
     true},
    // Seconds a file in use is tried again for: 0 to 3600, digits only; a
    // value that is none leaves the option for the message.
    {"/SOURCE x /SYSTEM y /RETRY 0", "x", "y", "", "", false, false, 0},
    {"/retry3600 /SOURCE x /SYSTEM y", "x", "y", "", "", false, false, 3600},
    {"/RETRY \" 7 \" /RETRY 30 /SOURCE x", "x", "", "", "", false, false, 30},
    {"/SOURCE x /RETRY 3601 /SYSTEM y", "x", "", "Invalid command line \"/RETRY 3601 /SYSTEM y\""},
    {"/SOURCE x /RETRY -1 /SYSTEM y", "x", "", "Invalid command line \"/RETRY -1 /SYSTEM y\""},
    {"/SOURCE x /RETRY soon", "x", "", "Invalid command line \"/RETRY soon\""},
    {"/SOURCE x /SYSTEM y /RETRY", "x", "y", "Invalid command line \"/RETRY\""},
};

TEST(CommandLine, EveryRowOfTheTable)
{
    // A refused line opens its log, here.
    test::TempDir dir;
    sys::SetCurrentDirectoryA(dir.Text().c_str());
    for (const CommandLineCase& row : kCases) {
        SCOPED_TRACE(row.line);
        test::ResetApp();
        test::MessageCapture capture;

        BOOL read = theApp.ReadCommandLine(row.line);

        std::vector<std::string> messages = capture.Messages();
        if (*row.message) {
            EXPECT_FALSE(read);
            if (row.quiet || row.usage) {
                EXPECT_TRUE(messages.empty());
            } else {
                ASSERT_EQ(messages.size(), 1u);
                EXPECT_EQ(messages[0], row.message);
            }
        } else {
            EXPECT_TRUE(read);
            EXPECT_TRUE(messages.empty());
        }
        EXPECT_STREQ(theApp.GetSourceDir(), row.source);
        EXPECT_STREQ(theApp.GetSystemDir(), row.system);
        EXPECT_STREQ(theApp.m_strLogFile, row.log);
        EXPECT_EQ(theApp.m_bQuiet, row.quiet);
        EXPECT_EQ(theApp.m_bUsage, row.usage);
        EXPECT_EQ(theApp.m_nRetrySeconds, row.retry);

        theApp.m_log.Close();
        if (*row.message && *row.log && !row.usage) {
            std::string log = test::ReadFile(dir / row.log);
            EXPECT_NE(log.find(std::string(" message: ") + row.message + "\n"), std::string::npos) << log;
            std::filesystem::remove(dir / row.log);
        }
        if (row.usage && *row.log) {
            EXPECT_FALSE(test::Exists(dir / row.log)) << "/? does nothing else";
        }
    }
    test::ResetApp();
}

TEST(CommandLine, TakeTokenLeavesTheValueAloneWhenNothingIsLeft)
{
    CString text;
    CString value("kept");
    EXPECT_FALSE(theApp.TakeToken(text, value));
    EXPECT_STREQ(value, "kept");

    text = " after a space";
    EXPECT_FALSE(theApp.TakeToken(text, value));
    EXPECT_STREQ(text, " after a space");
}

TEST(CommandLine, MatchOptionConsumesOnlyTheNameAndTheBlanksAfterIt)
{
    struct {
        const char* text;
        BOOL matched;
        const char* rest;
    } rows[] = {
        {"/source \t x", TRUE, "x"}, {"/SOURCEx", TRUE, "x"}, {"/SOURC", FALSE, "/SOURC"},
        {"/SYSTEM", FALSE, "/SYSTEM"}, {"", FALSE, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        CString text(row.text);
        EXPECT_EQ(theApp.MatchOption(text, "/SOURCE"), row.matched);
        EXPECT_STREQ(text, row.rest);
    }
}

TEST(CommandLine, InitInstanceEndsWithoutAWindowWhenADirectoryIsMissing)
{
    for (const char* line : {"", "/SOURCE C:\\UPD", "/SYSTEM C:\\APP", "/SOURCE \"\" /SYSTEM C:\\APP"}) {
        SCOPED_TRACE(line);
        theApp.m_strSourceDir.Empty();
        theApp.m_strSystemDir.Empty();
        std::string text(line);
        theApp.m_lpCmdLine = &text[0];
        test::MessageCapture capture;
        EXPECT_FALSE(theApp.InitInstance());
        EXPECT_EQ(theApp.m_pMainWnd, nullptr);
        EXPECT_TRUE(capture.Messages().empty());
    }
}

}  // namespace
