// The run lock is a named mutex whose name comes from the Windows
// directory's full path, letter case folded. A mutex whose holder was
// killed is abandoned, and the waiter then owns it: that counts as taken.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/sys.h"

namespace {

std::string MutexName()
{
    char directory[MAX_PATH] = "";
    char full[MAX_PATH] = "";
    UINT length = GetWindowsDirectoryA(directory, sizeof directory);
    if (length == 0 || length >= sizeof directory) return {};
    DWORD fullLength = GetFullPathNameA(directory, sizeof full, full, nullptr);
    if (fullLength == 0 || fullLength >= sizeof full) return {};
    CharUpperBuffA(full, fullLength);
    std::string path(full, fullLength);
    for (char& ch : path)
        if (ch == '\\') ch = '/';  // a backslash would name a namespace
    // Object names end at MAX_PATH: a long path is known by its hash.
    if (path.size() > 200) {
        std::uint64_t hash = 14695981039346656037ull;
        for (unsigned char ch : path) hash = (hash ^ ch) * 1099511628211ull;
        char text[20];
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
        path = text;
    }
    return "Wendrake.run." + path;
}

}  // namespace

sys::RunLock::RunLock() : m_handle(0)
{
    std::string name = MutexName();
    if (name.empty()) return;
    // Global, so that runs in other sessions are kept out as well; Local
    // where this account may not make global objects.
    HANDLE mutex = CreateMutexA(nullptr, FALSE, ("Global\\" + name).c_str());
    if (!mutex) mutex = CreateMutexA(nullptr, FALSE, ("Local\\" + name).c_str());
    if (!mutex) return;
    DWORD waited = WaitForSingleObject(mutex, INFINITE);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        CloseHandle(mutex);
        return;
    }
    m_handle = reinterpret_cast<std::intptr_t>(mutex);
}

sys::RunLock::~RunLock()
{
    if (!m_handle) return;
    HANDLE mutex = reinterpret_cast<HANDLE>(m_handle);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}
