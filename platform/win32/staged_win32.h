// What the Win32 backend's staged replacements share: the temporary file
// beside the target and the attributes a replacement carries over.
#pragma once

#include <string>

#include "win32_handle.h"

namespace win32_staging {

// The attributes a replacement carries over from the file it replaces.
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// The temporary's path in the target's directory.
std::string StagedPathFor(const std::string& target);

// The temporary, new and open for reading and writing; one left by a killed
// run (perhaps read-only) is removed first. Invalid, with the reason in
// GetLastError, where it cannot be made.
Win32Handle CreateStaged(const std::string& staged);

// Removes the temporary, read-only or not.
void RemoveStaged(const std::string& staged);

}  // namespace win32_staging
