// The Windows directory and Windows system directory come from the
// environment: WENDRAKE_WINDOWS_DIR (default /etc/wendrake/windows) and
// WENDRAKE_WINDOWS_SYSTEM_DIR (default the Windows directory's system32),
// a relative one taken from the start directory.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/start_directory.h"
#include "platform/sys.h"
#include "platform/usage.h"

namespace {

const char kDefaultWindowsDir[] = "/etc/wendrake/windows";

std::string WithoutTrailingSeparators(std::string path)
{
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    return path;
}

// A relative value is taken from the start directory, once and for all.
std::string FromEnvironment(const char* name, const std::string& fallback)
{
    const char* value = std::getenv(name);
    if (!value || !*value) return WithoutTrailingSeparators(fallback);
    std::string path = startdir::Resolve(value);
    std::replace(path.begin(), path.end(), '\\', '/');
    return WithoutTrailingSeparators(path);
}

std::string WindowsDir() { return FromEnvironment("WENDRAKE_WINDOWS_DIR", kDefaultWindowsDir); }

// As the Win32 functions: the length when it fits, else the size needed
// and nothing written.
UINT Report(const std::string& path, LPSTR buffer, UINT size)
{
    if (path.size() >= size) return static_cast<UINT>(path.size() + 1);
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return static_cast<UINT>(path.size());
}

}  // namespace

UINT sys::GetWindowsDirectoryA(LPSTR buffer, UINT size) { return Report(WindowsDir(), buffer, size); }

UINT sys::GetSystemDirectoryA(LPSTR buffer, UINT size)
{
    return Report(FromEnvironment("WENDRAKE_WINDOWS_SYSTEM_DIR", WindowsDir() + "/system32"), buffer, size);
}

std::vector<usage::Item> usage::EnvironmentVariables()
{
    return {
        {"WENDRAKE_WINDOWS_DIR", "the Windows directory (default /etc/wendrake/windows)"},
        {"WENDRAKE_WINDOWS_SYSTEM_DIR", "the Windows system directory (default the Windows directory's system32)"},
        {"WENDRAKE_COPY_THREADS",
         "helper threads that copy files ahead (default one fewer than the processors, at most 4; 0: none)"},
    };
}
