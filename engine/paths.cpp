#include "paths.h"

#include <cstring>

#include "app/update_app.h"
#include "copy_tree.h"
#include "message.h"
#include "platform/sys.h"

namespace {

const CUpdateApp& App() { return *static_cast<CUpdateApp*>(AfxGetModuleState()->m_pCurrentWinApp); }

}  // namespace

BOOL EndsWithBackslash(LPCSTR path)
{
    size_t length = std::strlen(path);
    return length > 0 && path[length - 1] == '\\';
}

CString JoinPath(LPCSTR first, LPCSTR second)
{
    CString joined(first);
    if (!EndsWithBackslash(first)) joined += '\\';
    joined += second;
    return joined;
}

CString ResolvedDirectory(LPCSTR directory)
{
    if (!*directory || !sys::IsRelativePath(directory)) return directory;
    return JoinPath(sys::GetStartDirectory(), directory);
}

CString SourceDirectory() { return ResolvedDirectory(App().GetSourceDir()); }

CString SystemDirectory() { return ResolvedDirectory(App().GetSystemDir()); }

BOOL PathFits(LPCSTR path)
{
    if (std::strlen(path) <= static_cast<size_t>(kMaxPath)) return TRUE;
    ShowError(FormatMessageText("Path too long: %s", path));
    g_bAbort = TRUE;
    return FALSE;
}
