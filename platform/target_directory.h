// The target directory of one tree level, held while its files are written.
#pragma once

#include <cstdint>

#include "platform/wintypes.h"

namespace files {

// Win32, for TargetDirectory: whether a target directory that is there may
// be written into: FALSE, with the reason kept, where it is a reparse point
// not owned by the Administrators group, SYSTEM or the running account.
BOOL IsTrustedTargetDirectory(LPCSTR path);

// A tree level's target directory: found, or made when missing (its
// parent must be there), and held while the object lives. POSIX: every
// file of the level is then staged and put in place in the directory held,
// whatever is renamed or linked at its path meanwhile, and a link at a
// folder's name on the way is followed only when root or the running user
// owns it; any other counts as a directory that cannot be made. Win32
// holds nothing, and a directory that is there counts as not there where
// IsTrustedTargetDirectory refuses it.
class TargetDirectory {
public:
    explicit TargetDirectory(LPCSTR path);
    ~TargetDirectory();
    TargetDirectory(const TargetDirectory&) = delete;
    TargetDirectory& operator=(const TargetDirectory&) = delete;

    // FALSE when it is neither there nor could be made; the reason is kept.
    // A file of the name counts as there (the copies into it fail).
    BOOL IsThere() const { return m_there; }
    BOOL WasMade() const { return m_made; }

private:
    std::intptr_t m_handle;
    BOOL m_made;
    BOOL m_there;
};

}  // namespace files
