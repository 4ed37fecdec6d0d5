// A tree level's target directory on Windows: found or made, nothing held;
// one that is there but a reparse point not to be trusted counts as not
// there.
#include "platform/sys.h"
#include "platform/target_directory.h"

files::TargetDirectory::TargetDirectory(LPCSTR path) : m_handle(0), m_made(FALSE), m_there(FALSE)
{
    if (sys::_access(path, 0) == 0) {
        m_there = files::IsTrustedTargetDirectory(path);
    } else if (sys::_mkdir(path) == 0) {
        m_there = TRUE;
        m_made = TRUE;
    }
}

files::TargetDirectory::~TargetDirectory() = default;
