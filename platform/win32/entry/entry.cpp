// The program's entry point. The runtime hands WinMain the command line
// less the program's name and the blanks after it. <windows.h> stays out,
// as everywhere platform/afx.h is included.
#include "platform/afx.h"
#include "platform/start_directory.h"

struct HINSTANCE__;

extern "C" int __stdcall WinMain(HINSTANCE__* /*instance*/, HINSTANCE__* /*previous*/, char* lpCmdLine,
                                 int /*showCommand*/)
{
    startdir::Record();
    return AfxWinMain(lpCmdLine);
}
