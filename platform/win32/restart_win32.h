// The replacements of files in use that wait for the next restart, as the
// session settings' PendingFileRenameOperations holds them: our new files
// (win32_in_use::kPendingPrefix) and the targets they are to replace.
#pragma once

#include <string>

namespace win32_restart {

// A replacement this run has scheduled: source is to replace target.
void NoteReplacement(const std::string& target, const std::string& source);

// Target has been given a new file now: a replacement that an earlier run
// (or this one) left for the restart would put an older file over it, so
// that file goes, and the restart finds nothing to rename.
void CancelEarlierReplacement(const std::string& target);

}  // namespace win32_restart
