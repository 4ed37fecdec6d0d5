#include <string>

#include "platform/afx.h"
#include "platform/posix/command_line.h"
#include "platform/sys.h"

int main(int argc, char** argv)
{
    sys::RecordStartDirectory();
    std::string commandLine = posix::JoinArguments(argc, argv);
    return AfxWinMain(&commandLine[0]);
}
