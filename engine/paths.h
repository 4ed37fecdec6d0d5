// Paths as the post-update stages build them: 8-bit texts of at most 255
// characters in Windows form.
#pragma once

#include "platform/cstring.h"

constexpr int kMaxPath = 255;

// A, then a backslash unless A already ends with one, then B.
CString JoinPath(LPCSTR first, LPCSTR second);

BOOL EndsWithBackslash(LPCSTR path);

// A name the update stores compressed ends in '_'.
BOOL EndsWithUnderscore(LPCSTR name);

// The directory as it resolves in the directory the process started in,
// since the tree copy moves the current directory (startdir::Resolve).
CString ResolvedDirectory(LPCSTR directory);

// The update's source directory and the application's system directory,
// as start-up sets them before the worker starts; read only after that.
void SetUpdateDirectories(LPCSTR sourceDir, LPCSTR systemDir);
// The two as set, resolved.
CString SourceDirectory();
CString SystemDirectory();

// TRUE when the path fits in kMaxPath characters.
BOOL PathFits(LPCSTR path);
// Shows "Path too long: " and the path.
void ReportLongPath(LPCSTR path);
