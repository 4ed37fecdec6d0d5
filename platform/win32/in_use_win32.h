// Files in use on Windows: what tells a refusal for a file in use from
// others, and the two ways round one, a file moved aside and a change
// scheduled for the next restart (MoveFileExA's MOVEFILE_DELAY_UNTIL_REBOOT,
// which needs the right to write the machine's session settings).
#pragma once

#include <windows.h>

#include <string>

#include "platform/in_use.h"

namespace win32_in_use {

// Old files moved aside, and new files waiting for the restart that puts
// them in place.
constexpr char kMovedAsidePrefix[] = ".wdk-old~";
constexpr char kPendingPrefix[] = ".wdk-new~";

// TRUE when `error`, from opening a file, means that another process holds
// it without the sharing asked for, or runs from it.
bool IsSharingRefusal(DWORD error);

// TRUE when `error`, from replacing or deleting path, means that the file
// is in use: another process holds it without the sharing asked for, or
// maps it (a running image, a loaded library; the refusal is then an
// access denied on a file that is neither read-only nor a directory).
// Noted for in_use::LastFailure either way.
bool NoteRefusal(DWORD error, const std::string& path);

// Deletes the files a run moved aside in path's folder that are free now;
// once per folder in a process.
void DeleteMovedAside(const std::string& path);

// The staged file put in the place of target, which is in use.
in_use::Placement PlaceStaged(const std::string& staged, const std::string& target);

}  // namespace win32_in_use
