// Engine paths use backslashes and name files as Windows does, without
// regard to letter case; the file system here takes slashes and matches
// names byte for byte.
#pragma once

#include <sys/types.h>

#include <string>

namespace posix {

// The native path for an engine path: every backslash a slash, and each
// component spelt as its directory has it: the exact name when it exists;
// else the one entry whose name is equal under ASCII case folding; else
// the name as given, so that a new file takes the name it was given. No
// directory is read when the path exists as given, and each directory is
// read once while it does not change.
std::string NativePath(const char* path);

// This process has just made (or renamed into place) or removed the entry
// nativePath, already in its native spelling; the listing kept of its
// directory follows.
void NoteCreated(const std::string& nativePath);
void NoteRemoved(const std::string& nativePath);

// Windows read-only: a file without its owner's write permission, for
// every user, root included.
bool IsReadOnly(const std::string& nativePath);

}  // namespace posix
