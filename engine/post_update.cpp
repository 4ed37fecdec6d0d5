#include "post_update.h"

#include <cstring>

#include "copy_tree.h"
#include "message.h"
#include "paths.h"
#include "platform/sys.h"
#include "terminal_package.h"

namespace {

const char kAbsent[] = "NONE";

void CopyWindowsTrees(const CString& windowsTreeSource)
{
    char windowsDir[256] = "";
    sys::GetWindowsDirectoryA(windowsDir, 255);
    CopyTree(windowsTreeSource, windowsDir, FALSE);
    if (g_bAbort) return;

    char windowsSystemDir[256] = "";
    sys::GetSystemDirectoryA(windowsSystemDir, 255);
    CopyTree(windowsTreeSource + "\\system", windowsSystemDir, FALSE);
}

}  // namespace

void MergeTerminators(LPCSTR updateFile, LPCSTR installedFile)
{
    char keyNames[256] = "";
    sys::GetPrivateProfileStringA("Terminator1", nullptr, kAbsent, keyNames, sizeof keyNames, updateFile);
    // A nameless first key is no definition.
    if (std::strcmp(keyNames, kAbsent) == 0 || keyNames[0] == '\0') return;

    sys::GetPrivateProfileStringA("Terminator1", keyNames, kAbsent, g_szMessage, sizeof g_szMessage, installedFile);
    if (std::strcmp(g_szMessage, kAbsent) != 0) return;

    for (LPCSTR section : {"Terminator1", "Terminator2", "Terminator3"}) {
        sys::GetPrivateProfileStringA(section, keyNames, kAbsent, g_szMessage, sizeof g_szMessage, updateFile);
        sys::WritePrivateProfileStringA(section, keyNames, g_szMessage, installedFile);
    }
}

UINT RunPostUpdate(LPVOID keepSettings)
{
    BOOL keep = reinterpret_cast<std::intptr_t>(keepSettings) != 0;
    g_bAbort = FALSE;
    if (!RefreshPackage(g_Kestrune, keep)) return 0;
    if (!RefreshPackage(g_Morivant, keep)) return 0;

    CString sourceDir = SourceDirectory();
    CString systemDir = SystemDirectory();
    MergeTerminators(JoinPath(sourceDir, "SEG_TERM.INI"), JoinPath(systemDir, "SYSTEM\\SEG_TERM.INI"));

    CopyWindowsTrees(JoinPath(sourceDir, "Win"));
    if (g_bAbort) return 0;

    sys::DeleteFileA(JoinPath(systemDir, "CODE\\Velkdll.dll"));
    sys::DeleteFileA(JoinPath(systemDir, "CODE\\VelkD32.dll"));
    return 1;
}
