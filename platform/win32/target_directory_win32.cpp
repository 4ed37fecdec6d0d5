// A tree level's target directory on Windows: found or made, nothing held.
#include "platform/sys.h"

sys::TargetDirectory::TargetDirectory(LPCSTR path) : m_handle(0), m_made(FALSE), m_there(FALSE)
{
    if (sys::_access(path, 0) == 0) {
        m_there = TRUE;
    } else if (sys::_mkdir(path) == 0) {
        m_there = TRUE;
        m_made = TRUE;
    }
}

sys::TargetDirectory::~TargetDirectory() = default;
