#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/afx.h"
#include "platform/posix/command_line.h"
#include "platform/start_directory.h"
#include "wendrake_version.h"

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
    startdir::Record();
    // As Linux users expect: --help is the program's /?.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("wendrake %s\n", WENDRAKE_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0) return AfxWinMain(const_cast<char*>("/?"));
    }
    std::string commandLine = posix::JoinArguments(argc, argv);
    return AfxWinMain(&commandLine[0]);
}
