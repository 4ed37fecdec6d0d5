// Engine paths use backslashes and name files as Windows does, without
// regard to letter case; the file system here takes slashes and matches
// names byte for byte.
#pragma once

#include <sys/stat.h>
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

// The spelling NativePath gives the entry nativePath's name where its
// directory's listing kept answers for `directory`, the directory's state
// now (a stat of its path): the name itself, or the one entry whose name
// folds alike. FALSE where no listing kept answers (none kept, one no
// longer fresh, names that fold alike).
bool ListedSpelling(const std::string& nativePath, const struct stat& directory, std::string* spelt);

// This process has just made (or renamed into place) or removed the entry
// nativePath, already in its native spelling; the listing kept of its
// directory follows.
void NoteCreated(const std::string& nativePath);
void NoteRemoved(const std::string& nativePath);

// Windows read-only: a file without its owner's write permission, for
// every user, root included.
bool IsReadOnly(const std::string& nativePath);

}  // namespace posix
