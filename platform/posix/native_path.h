// Engine paths use backslashes; the file system here takes slashes.
#pragma once

#include <string>

namespace posix {

// The path with every backslash turned into a slash.
std::string NativePath(const char* path);

// Windows read-only: a file without its owner's write permission, for
// every user, root included.
bool IsReadOnly(const std::string& nativePath);

}  // namespace posix
