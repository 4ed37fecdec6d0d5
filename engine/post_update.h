// The worker's whole job: both terminal packages, the delimiter merge, the
// Windows trees and the retired libraries, stopping at the first stage
// that fails.
#pragma once

#include "platform/wintypes.h"

// The worker procedure. keepSettings, read as an integer, keeps existing
// settings files. 1 when every stage ran, 0 when one ended the sequence.
UINT RunPostUpdate(LPVOID keepSettings);

// Brings the update's delimiter definition (the first key of its
// "Terminator1") into the installed file unless that file has it already.
void MergeTerminators(LPCSTR updateFile, LPCSTR installedFile);
