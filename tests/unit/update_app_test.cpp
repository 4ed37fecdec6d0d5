/*
 * Feeds command lines to the global theApp and checks what it keeps from them: directories, log,
 * wait and retry seconds, flags, and the message box or its absence. The table rows run in loops,
 * and since theApp outlives each row, the state a row depends on is reset or emptied before its
 * line is read. ReadCommandLine is tried on whole lines, TakeToken and MatchOption on text they
 * consume from the front. The usage text is held against the option table the app itself supplies,
 * and InitInstance against lines that lack a directory.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/update_app.h"
#include "platform/sys.h"
#include "platform/usage.h"
#include "test_support.h"

namespace {

// A row may stop after its message; the fields left out then expect no log, no /QUIET, no usage
// and the default retry. For a refused line, source and system are what had been taken before the
// refusal.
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
    // The log names in the table are relative, so the files land in the temporary folder, where
    // dir / row.log finds them.
    sys::SetCurrentDirectoryA(dir.Text().c_str());
    for (const CommandLineCase& row : kCases) {
        SCOPED_TRACE(row.line);
        // Without this, a row that expects an empty directory or log would find the value of the
        // row before it.
        test::ResetApp();
        test::MessageCapture capture;

        BOOL read = theApp.ReadCommandLine(row.line);

        std::vector<std::string> messages = capture.Messages();
        // A non-empty message marks a refused line: FALSE must come back even where /QUIET or /?
        // keeps the box away. A lone /? counts as read.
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
        // Checked for refused lines too. In "/SYSTEMS C:\APP ..." the name /SYSTEM matches, S
        // becomes its value, and the refused text starts at C:\APP, so the system directory
        // expected is S.
        EXPECT_STREQ(theApp.GetSourceDir(), row.source);
        EXPECT_STREQ(theApp.GetSystemDir(), row.system);
        EXPECT_STREQ(theApp.m_strLogFile, row.log);
        EXPECT_EQ(theApp.m_bQuiet, row.quiet);
        EXPECT_EQ(theApp.m_bUsage, row.usage);
        EXPECT_EQ(theApp.m_nRetrySeconds, row.retry);

        theApp.m_log.Close();
        // The line break in the search makes the message end its log line. Removing the file
        // matters because several rows name run.log: one left over would fail the later /? row,
        // which expects none.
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

// With no token at the front, TakeToken returns FALSE and writes nothing to the value, so an
// option given without one keeps its earlier setting, as the table's row ending in a bare /SOURCE
// shows.
TEST(CommandLine, TakeTokenLeavesTheValueAloneWhenNothingIsLeft)
{
    CString text;
    CString value("kept");
    EXPECT_FALSE(theApp.TakeToken(text, value));
    EXPECT_STREQ(value, "kept");

    // A leading blank also means no token, and it is not skipped here. Blanks between a name and
    // its value are consumed by MatchOption beforehand.
    text = " after a space";
    EXPECT_FALSE(theApp.TakeToken(text, value));
    EXPECT_STREQ(text, " after a space");
}

// Case is ignored and no blank is needed after the name, so "/SOURCEx" leaves "x". A failed match
// leaves the text whole, ready to be tried against another name.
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

// /WAIT takes whole seconds, 0 included, up to what 32 bits of
// milliseconds hold; anything else refuses the command line from /WAIT on.
TEST(CommandLine, WaitTakesWholeSecondsOnly)
{
    // The limit comes from the conversion to milliseconds: 4294967 * 1000 = 4294967000 fits below
    // 4294967295, while 4294968 * 1000 does not. Refused rows expect 600, the value that stands
    // when /WAIT has set nothing.
    const struct {
        const char* line;
        DWORD seconds;  // when taken
        const char* refused;
    } rows[] = {
        {"/WAIT 0", 0, ""},
        {"/wait 30 /SOURCE C:\\UPD", 30, ""},
        {"/WAIT\"45\"", 45, ""},
        {"/WAIT 4294967", 4294967, ""},
        {"/WAIT 4294968", 600, "/WAIT 4294968"},
        {"/WAIT -1", 600, "/WAIT -1"},
        {"/WAIT 1.5 /QUIET", 600, "/WAIT 1.5"},
        {"/WAIT ten", 600, "/WAIT ten"},
        {"/WAIT", 600, "/WAIT"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        test::ResetApp();
        test::MessageCapture capture;
        BOOL read = theApp.ReadCommandLine(row.line);
        EXPECT_EQ(read, !*row.refused);
        EXPECT_EQ(theApp.m_dwWaitSeconds, row.seconds);
        if (*row.refused) {
            // The row "/WAIT 1.5 /QUIET" is refused at /WAIT, yet the /QUIET behind it still
            // counts, so no box is expected there and its refused text serves only to mark the
            // refusal.
            ASSERT_EQ(capture.Messages().size(), theApp.m_bQuiet ? 0u : 1u);
            if (!theApp.m_bQuiet) {
                EXPECT_EQ(capture.Messages()[0], std::string("Invalid command line \"") + row.refused + "\"");
            }
        }
    }
    test::ResetApp();
}

// The usage tells every option of the table with its value and what it
// does, the backend's environment variables and signals, and every exit
// status; for a console in columns within 79, for a box one item a line
// and nothing lined up with blanks.
TEST(CommandLine, TheUsageTellsEveryOptionOfTheTable)
{
    std::string console = CUpdateApp::UsageText(FALSE);
    std::string box = CUpdateApp::UsageText(TRUE);
    // Wrapped and indented help can then be found as one string: "a\n   b" becomes "a b". A blank
    // at the very start is kept, since the searches below begin with one.
    auto joined = [](std::string text) {  // line breaks and runs of blanks as one blank
        std::string flat;
        for (char ch : text) {
            if (ch == '\n') ch = ' ';
            if (ch != ' ' || flat.empty() || flat.back() != ' ') flat += ch;
        }
        return flat;
    };
    std::string flatConsole = joined(console);
    std::size_t count = 0;
    const CUpdateApp::Option* options = CUpdateApp::Options(&count);
    // Guards the loop below, which would pass without checking anything if the table came back
    // empty.
    ASSERT_GE(count, 8u);
    for (std::size_t i = 0; i < count; ++i) {
        const CUpdateApp::Option& option = options[i];
        SCOPED_TRACE(option.name);
        std::string names = std::string(option.name) + (option.value ? std::string(" ") + option.value : "");
        std::string boxNames = option.alias ? std::string(option.alias) + " or " + names : names;
        std::string consoleNames = option.alias ? std::string(option.alias) + ", " + names : names;
        // The blanks around the entry keep it from matching inside a longer word. An option with
        // an alias reads "alias, name value help" here, but "alias or name value: help" in the
        // box, where it must fill a line by itself.
        EXPECT_NE(flatConsole.find(" " + consoleNames + " " + option.help + " "), std::string::npos) << console;
        EXPECT_NE(box.find("\n" + boxNames + ": " + option.help + "\n"), std::string::npos) << box;
    }
    // These are looked for in the console text only.
    for (const auto& items : {usage::EnvironmentVariables(), usage::CloseSignals()})
        for (const usage::Item& item : items)
            EXPECT_NE(flatConsole.find(std::string(" ") + item.name + " " + item.meaning + " "), std::string::npos)
                << item.name;
    for (const char* status :
         {" 0 the update completed ", " 1 it stopped on a failure", " 2 the command line was refused",
          " 3 the source or system directory", " 7 another run held a lock past the /WAIT limit"}) {
        EXPECT_NE(flatConsole.find(status), std::string::npos) << status;
        // Turns the console form into the box form: " 0 the update completed " becomes "0:" plus "
        // the update completed ", and the last blank is dropped. This relies on a status of one
        // digit after one blank.
        std::string boxStatus = std::string(status).substr(1, 1) + ":" + std::string(status).substr(2);
        if (boxStatus.back() == ' ') boxStatus.pop_back();
        EXPECT_NE(box.find("\n" + boxStatus), std::string::npos) << boxStatus;
    }
    std::size_t start = 0;
    // The length excludes the line break, and only lines that end in one are measured.
    for (std::size_t end; (end = console.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_LE(end - start, 79u) << console.substr(start, end - start);
    EXPECT_EQ(box.find("  "), std::string::npos) << "a box lines nothing up";
}

// The flag must be set wherever the option stands, alone or between two others, and in either
// spelling, without raising a box. The value ReadCommandLine returns is not checked.
TEST(CommandLine, VersionIsAnOptionOfItsOwn)
{
    for (const char* line : {"/VERSION", "--version", "/SOURCE C:\\UPD /version /SYSTEM C:\\APP"}) {
        SCOPED_TRACE(line);
        test::ResetApp();
        test::MessageCapture capture;
        theApp.ReadCommandLine(line);
        EXPECT_TRUE(theApp.m_bVersion);
        EXPECT_TRUE(capture.Messages().empty());
    }
    test::ResetApp();
}

// An absent directory and one given as "" end the same way: InitInstance returns FALSE, with no
// main window and no message.
TEST(CommandLine, InitInstanceEndsWithoutAWindowWhenADirectoryIsMissing)
{
    for (const char* line : {"", "/SOURCE C:\\UPD", "/SYSTEM C:\\APP", "/SOURCE \"\" /SYSTEM C:\\APP"}) {
        SCOPED_TRACE(line);
        // Otherwise the source from the second row would still be there for the third, "/SYSTEM
        // C:\APP", which would then have both directories and no longer test a missing one.
        theApp.m_strSourceDir.Empty();
        theApp.m_strSystemDir.Empty();
        // m_lpCmdLine is given a writable copy that lives past the InitInstance call; for the
        // empty line, text[0] is the terminator.
        std::string text(line);
        theApp.m_lpCmdLine = &text[0];
        test::MessageCapture capture;
        EXPECT_FALSE(theApp.InitInstance());
        EXPECT_EQ(theApp.m_pMainWnd, nullptr);
        EXPECT_TRUE(capture.Messages().empty());
    }
}

}  // namespace
