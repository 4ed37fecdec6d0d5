/*
 * Joins and checks path texts, and keeps the two update directories as they were given, resolving
 * them anew at each request.
 */
#include "paths.h"

#include <cstring>

#include "message.h"
#include "platform/start_directory.h"

namespace {

CString g_sourceDir;
CString g_systemDir;

}  // namespace

BOOL EndsWithBackslash(LPCSTR path)
{
    size_t length = std::strlen(path);
    return length > 0 && path[length - 1] == '\\';
}

BOOL EndsWithUnderscore(LPCSTR name)
{
    size_t length = std::strlen(name);
    return length > 0 && name[length - 1] == '_';
}

// An empty first part still gets the backslash: "" and "Win" give "\Win".
CString JoinPath(LPCSTR first, LPCSTR second)
{
    CString joined(first);
    if (!EndsWithBackslash(first)) joined += '\\';
    joined += second;
    return joined;
}

CString ResolvedDirectory(LPCSTR directory) { return startdir::Resolve(directory).c_str(); }

void SetUpdateDirectories(LPCSTR sourceDir, LPCSTR systemDir)
{
    g_sourceDir = sourceDir;
    g_systemDir = systemDir;
}

CString SourceDirectory() { return ResolvedDirectory(g_sourceDir); }

CString SystemDirectory() { return ResolvedDirectory(g_systemDir); }

// Exactly 255 characters still fit, so buffers need kMaxPath + 1 bytes for the NUL.
BOOL PathFits(LPCSTR path) { return std::strlen(path) <= static_cast<size_t>(kMaxPath); }

// The shared buffer leaves room for the path's first 240 characters.
void ReportLongPath(LPCSTR path) { ShowError(FormatMessageText("Path too long: %s", path)); }
