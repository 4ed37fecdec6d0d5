#include <csignal>
#include <string>

#include "platform/afx.h"
#include "platform/posix/command_line.h"
#include "platform/sys.h"

int main(int argc, char** argv)
{
    // A message box written to a closed standard error must not end the
    // update.
    signal(SIGPIPE, SIG_IGN);
    sys::RecordStartDirectory();
    std::string commandLine = posix::JoinArguments(argc, argv);
    return AfxWinMain(&commandLine[0]);
}
