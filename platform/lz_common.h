// What both LZ backends share: LZ32's file names and its open record.
#pragma once

#include <string>

#include "platform/wintypes.h"

namespace lz {

// The name a target is written under, in the target's own directory,
// before it replaces the target: five characters, so that beside any target
// path of 255 characters it stays within MAX_PATH; one per directory, since
// a run writes one file at a time. One left by a killed run is removed by
// the next write there.
extern const char kStagedName[];

// The name tried when a source cannot be opened: the extension (all after
// the first '.' of the last component) has its last character replaced by
// '_', or '_' appended when it is shorter than three characters; "._" is
// appended when there is none. A name ending in '_' has no twin.
std::string TwinName(const std::string& name);

// The open record after an open of path: its size, the error (0 for none)
// and the path where it fits.
void FillOpenInfo(LPOFSTRUCT openInfo, const std::string& path, WORD error);

// The name LZ32 gives a compressed file once it is expanded, from the name
// as given and the last character its header stores.
// Only the last path component changes: without a '.' it stays; a first '.'
// that ends it is dropped; otherwise a final '_' becomes the stored
// character, or goes when that is 0. A stored letter takes the case of the
// last ASCII letter of the whole name as given (lower when it has none).
std::string ExpandedName(const std::string& name, char stored);

}  // namespace lz
