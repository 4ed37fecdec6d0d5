// The name LZ32 gives a compressed file once it is expanded, from the name
// as given and the last character its header stores.
#pragma once

#include <string>

namespace lz {

// Only the last path component changes: without a '.' it stays; a first '.'
// that ends it is dropped; otherwise a final '_' becomes the stored
// character, or goes when that is 0. A stored letter takes the case of the
// last ASCII letter of the whole name as given (lower when it has none).
std::string ExpandedName(const std::string& name, char stored);

}  // namespace lz
