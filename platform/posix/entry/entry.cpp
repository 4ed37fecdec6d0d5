#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "platform/afx.h"
#include "platform/posix/command_line.h"
#include "platform/sys.h"

namespace {

// A standard descriptor closed at start would be given to the next file
// opened, and a message box written into that file.
void OpenClosedStandardDescriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int opened = open("/dev/null", O_RDWR);
        if (opened > 2) close(opened);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    OpenClosedStandardDescriptors();
    // A message box written to a closed standard error must not end the
    // update, nor a write past the file size limit: both are failures that
    // the update reports.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    sys::RecordStartDirectory();
    std::string commandLine = posix::JoinArguments(argc, argv);
    return AfxWinMain(&commandLine[0]);
}
