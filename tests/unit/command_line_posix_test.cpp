// How the POSIX entry point rebuilds the one command-line text.
#ifndef _WIN32
#include <gtest/gtest.h>

#include "app/update_app.h"
#include "platform/posix/command_line.h"
#include "test_support.h"

namespace {

TEST(PosixCommandLine, ArgumentsWithBlanksOrEmptyAreQuoted)
{
    const char* argv[] = {"wendrake", "/SOURCE", "/tmp/My Update", "/SYSTEM", "/opt/app", "", "  /x  "};
    // The count includes the program name, which is left out of the text; an empty argument must
    // become "" or it would vanish from the line.
    EXPECT_EQ(posix::JoinArguments(7, argv), "/SOURCE \"/tmp/My Update\" /SYSTEM /opt/app \"\" \"  /x  \"");
    EXPECT_EQ(posix::JoinArguments(1, argv), "");
}

TEST(PosixCommandLine, QuotedArgumentsReachTheDirectoriesWhole)
{
    const char* argv[] = {"wendrake", "/SOURCE", "/tmp/My Update", "/SYSTEM", "  /x  "};
    std::string line = posix::JoinArguments(5, argv);
    // theApp is shared by the whole process, so directories set earlier are cleared before
    // parsing.
    theApp.m_strSourceDir.Empty();
    theApp.m_strSystemDir.Empty();
    test::MessageCapture capture;
    EXPECT_TRUE(theApp.ReadCommandLine(line.c_str()));
    EXPECT_STREQ(theApp.GetSourceDir(), "/tmp/My Update");
    // Blanks at the ends are dropped even from a quoted argument, while the one inside "My Update"
    // stays.
    EXPECT_STREQ(theApp.GetSystemDir(), "/x");
}

}  // namespace
#endif
