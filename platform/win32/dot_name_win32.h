// Unique dot names in a file's folder, for files the update keeps beside
// the ones it changes. A name is a prefix (".wdk-old~") and a tag of this
// run's own: the process, its start and a count.
#pragma once

#include <string>

namespace win32_dot_names {

// The folder part of path, with its trailing separator ("" for a bare name).
std::string FolderOf(const std::string& path);

// Renames path to a dot name of the prefix in its own folder that no file
// has: a name in use is never replaced, the next tag is tried. TRUE, the
// new path in *renamed, once done; FALSE with GetLastError's reason.
bool RenameToUniqueDotName(const std::string& path, const char* prefix, std::string* renamed);

}  // namespace win32_dot_names
