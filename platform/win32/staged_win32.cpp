#include "staged_win32.h"

#include "platform/lz_common.h"

std::string win32_staging::StagedPathFor(const std::string& target)
{
    std::size_t end = target.find_last_of("\\/:");
    return (end == std::string::npos ? std::string() : target.substr(0, end + 1)) + lz::kStagedName;
}

Win32Handle win32_staging::CreateStaged(const std::string& staged)
{
    auto create = [&staged] {
        return Win32Handle(CreateFileA(staged.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                       CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    };
    Win32Handle file = create();
    if (file.Valid() || GetLastError() != ERROR_FILE_EXISTS) return file;
    RemoveStaged(staged);
    return create();
}

void win32_staging::RemoveStaged(const std::string& staged)
{
    SetFileAttributesA(staged.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(staged.c_str());
}
