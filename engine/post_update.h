// The worker's whole job: both terminal packages, the delimiter merge, the
// Windows trees and the retired libraries, stopping at the first stage
// that fails.
#pragma once

#include "platform/wintypes.h"

// RunPostUpdate's results.
enum : UINT {
    kUpdateStopped = 0,    // a stage ended the sequence, or the locks could not be had
    kUpdateCompleted = 1,  // every stage ran
    kUpdateLockTimedOut = 2,
    kUpdateClosedWhileWaiting = 3,  // closed while waiting for the locks
    kUpdateRolledBack = 4,          // a stage ended the sequence and every change was undone
    kUpdateRollbackIncomplete = 5,  // a stage ended the sequence and the undo left something
};

// The worker procedure. keepSettings, read as an integer, keeps existing
// settings files. Takes the run's locks (the installation directory and
// both Windows directories) first, and does nothing without them.
UINT RunPostUpdate(LPVOID keepSettings);

// Brings the update's delimiter definition (the first key of its
// "Terminator1") into the installed file unless that file has it already.
void MergeTerminators(LPCSTR updateFile, LPCSTR installedFile);
