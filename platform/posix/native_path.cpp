#include "native_path.h"

#include <sys/stat.h>

#include <algorithm>

std::string posix::NativePath(const char* path)
{
    std::string native(path ? path : "");
    std::replace(native.begin(), native.end(), '\\', '/');
    return native;
}

bool posix::IsReadOnly(const std::string& nativePath)
{
    struct stat info;
    return stat(nativePath.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & S_IWUSR) == 0;
}
