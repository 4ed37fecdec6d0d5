// The run lock is a named mutex whose name comes from the directory's full
// path, letter case folded. A mutex whose holder was killed is abandoned,
// and the waiter then owns it: that counts as taken.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/failure.h"
#include "platform/run_lock.h"

namespace {

std::string MutexName(LPCSTR directory)
{
    char full[MAX_PATH] = "";
    DWORD fullLength = GetFullPathNameA(directory, sizeof full, full, nullptr);
    if (fullLength == 0 || fullLength >= sizeof full) return {};
    CharUpperBuffA(full, fullLength);
    std::string path(full, fullLength);
    while (path.size() > 3 && path.back() == '\\') path.pop_back();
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

locks::RunLock::RunLock(LPCSTR directory) : m_handle(0)
{
    std::string name = MutexName(directory);
    if (name.empty()) {
        failure::KeepSystemError(ERROR_FILENAME_EXCED_RANGE);
        return;
    }
    // Global, so that runs in other sessions are kept out as well; Local
    // where this account may not make global objects.
    HANDLE mutex = CreateMutexA(nullptr, FALSE, ("Global\\" + name).c_str());
    if (!mutex) mutex = CreateMutexA(nullptr, FALSE, ("Local\\" + name).c_str());
    if (!mutex) {
        failure::KeepLastSystemError();
        return;
    }
    m_key = name;
    m_handle = reinterpret_cast<std::intptr_t>(mutex);
}

locks::RunLock::~RunLock()
{
    if (!m_handle) return;
    HANDLE mutex = reinterpret_cast<HANDLE>(m_handle);
    if (m_held) ReleaseMutex(mutex);
    CloseHandle(mutex);
}

BOOL locks::RunLock::IsOpen() const { return m_handle != 0; }

BOOL locks::RunLock::Take(DWORD milliseconds)
{
    if (!m_handle) return FALSE;
    if (m_held) return TRUE;
    DWORD waited = WaitForSingleObject(reinterpret_cast<HANDLE>(m_handle), milliseconds);
    if (waited == WAIT_FAILED) failure::KeepLastSystemError();
    m_held = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    return m_held;
}
