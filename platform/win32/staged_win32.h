// What the Win32 backend's staged replacements share: the temporary file
// beside the target and the attributes a replacement carries over.
//
// A temporary is named ".wdk~", the run's tag (its process ID in hex) and a
// number the run never uses twice ("-N"), and is made with CREATE_NEW, so a
// run only ever writes a file it has just made itself. While it lives, a run
// holds a named mutex of its tag; a temporary whose run's mutex is gone was
// left by a run that was killed, and is removed by the first run that stages
// a file in its directory. Nothing is ever removed through a link.
#pragma once

#include <string>

#include "win32_handle.h"

namespace win32_staging {

// The attributes a replacement carries over from the file it replaces.
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// A temporary's path in the target's directory, not used before in the run.
std::string StagedPathFor(const std::string& target);

// The temporary, new and open for reading and writing. Where something is
// at its name already, the run's next name is tried and `staged` set to it.
// Temporaries of runs that are gone are removed from the directory first
// (once in a run). Invalid, with the reason in GetLastError, where it
// cannot be made.
Win32Handle CreateStaged(std::string& staged);

// Removes the temporary, read-only or not, as the entry at its name: a link
// there is removed as the link, and what cannot be told from the file it
// leads to (a symbolic link under Wine) is left alone.
void RemoveStaged(const std::string& staged);

// Removes from the directory (with its final separator) the temporaries of
// runs that are gone.
void RemoveLeftTemporaries(const std::string& directory);

// This run's tag, as its temporaries' names carry it.
std::string RunTag();

}  // namespace win32_staging
