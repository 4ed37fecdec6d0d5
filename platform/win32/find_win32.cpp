// _findfirst/_findnext over the runtime's own. Its io.h maps the plain
// names onto the 64-bit-time forms with macros, which would rename ours
// too: they are undone before platform/sys.h and the forms called by name.
#include <windows.h>

#include <io.h>
#undef _findfirst
#undef _findnext

#include <cstring>

#include "platform/failure.h"
#include "platform/sys.h"

namespace {

void Deliver(const _finddata64i32_t& found, sys::FindData* entry)
{
    entry->attrib = found.attrib;
    std::memcpy(entry->name, found.name, sizeof entry->name);
}

}  // namespace

std::intptr_t sys::_findfirst(const char* pattern, FindData* entry)
{
    _finddata64i32_t found;
    std::intptr_t handle = ::_findfirst64i32(pattern, &found);
    if (handle != -1) {
        Deliver(found, entry);
    } else if (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_NO_MORE_FILES) {
        failure::KeepNone();  // nothing matches
    } else {
        failure::KeepLastSystemError();  // the directory cannot be read
    }
    return handle;
}

int sys::_findnext(std::intptr_t handle, FindData* entry)
{
    _finddata64i32_t found;
    int result = ::_findnext64i32(handle, &found);
    if (result == 0) Deliver(found, entry);
    return result;
}

int sys::_findclose(std::intptr_t handle) { return ::_findclose(handle); }
