#include "file_attributes.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "system_calls.h"
#include "unique_fd.h"

namespace posix {

namespace {

constexpr char kAccessAcl[] = "system.posix_acl_access";

bool Begins(const char* name, const char* prefix) { return std::strncmp(name, prefix, std::strlen(prefix)) == 0; }

bool IsCarried(const char* name)
{
    if (std::strcmp(name, kAccessAcl) == 0 || Begins(name, "user.")) return true;
    if (Begins(name, "security.")) return std::strcmp(name, "security.capability") != 0;
    return Begins(name, "trusted.") && geteuid() == 0;
}

// The group bits of an ACL'd file's mode are its mask; the group's real
// rights are its own entry under that mask. -1 where the ACL cannot be read.
int GroupRights(const std::vector<char>& acl)
{
    constexpr std::size_t kHeader = 4;
    constexpr std::size_t kEntry = 8;
    constexpr std::uint16_t kGroupObject = 0x04;
    constexpr std::uint16_t kMask = 0x10;
    if (acl.size() < kHeader || (acl.size() - kHeader) % kEntry != 0) return -1;
    int group = -1;
    int mask = 07;
    for (std::size_t at = kHeader; at < acl.size(); at += kEntry) {
        std::uint16_t tag;
        std::uint16_t rights;
        std::memcpy(&tag, &acl[at], sizeof tag);
        std::memcpy(&rights, &acl[at + 2], sizeof rights);
        if (tag == kGroupObject) group = rights & 07;
        if (tag == kMask) mask = rights & 07;
    }
    return group < 0 ? -1 : group & mask;
}

// The value of attribute `name` of the file at `path`; FALSE when it
// cannot be read.
bool ReadAttribute(const char* path, const char* name, std::vector<char>* value)
{
    for (int tries = 0; tries < 4; ++tries) {
        ssize_t size = getxattr(path, name, nullptr, 0);
        if (size < 0) return false;
        value->resize(static_cast<std::size_t>(size));
        size = getxattr(path, name, value->data(), value->size());
        if (size >= 0) {
            value->resize(static_cast<std::size_t>(size));
            return true;
        }
        if (errno != ERANGE) return false;
    }
    return false;
}

// The names of the file's attributes; FALSE when they cannot be listed
// (errno set; ENOTSUP: the file system keeps none).
bool ListAttributes(const char* path, std::vector<char>* names)
{
    for (int tries = 0; tries < 4; ++tries) {
        ssize_t size = listxattr(path, nullptr, 0);
        if (size < 0) return false;
        names->resize(static_cast<std::size_t>(size));
        if (size == 0) return true;  // most files have none: one call
        size = listxattr(path, names->data(), names->size());
        if (size >= 0) {
            names->resize(static_cast<std::size_t>(size));
            return true;
        }
        if (errno != ERANGE) return false;
    }
    return false;
}

}  // namespace

mode_t CarryExtendedAttributes(int folder, const char* name, const struct stat& existing, int to, mode_t mode,
                               bool owned)
{
    // The old file itself; where its name is a link, the file it names
    // only when that is the one whose content and mode the new file takes.
    UniqueFd old;
    for (int follow : {O_NOFOLLOW, 0}) {
        old.Reset(openat(folder, name, O_PATH | follow | O_CLOEXEC));
        struct stat info;
        if (old.Valid() && fstat(old.Get(), &info) == 0 && info.st_dev == existing.st_dev &&
            info.st_ino == existing.st_ino)
            break;
        old.Reset();
    }
    if (!old.Valid()) return mode & 07700;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", old.Get());
    std::vector<char> names;
    if (!ListAttributes(path, &names)) return errno == ENOTSUP ? mode : mode & 07700;
    std::vector<char> value;
    for (std::size_t at = 0; at < names.size(); at += std::strlen(&names[at]) + 1) {
        const char* attribute = &names[at];
        if (!IsCarried(attribute)) continue;
        const bool acl = std::strcmp(attribute, kAccessAcl) == 0;
        if (acl && !owned) continue;  // the mode has its owner's bits only
        bool read = ReadAttribute(path, attribute, &value);
        if ((read && calls::FSetXattr(to, attribute, value.data(), value.size()) == 0) || !acl) continue;
        int group = read ? GroupRights(value) : -1;
        mode = (mode & ~static_cast<mode_t>(070)) | (group < 0 ? 0 : static_cast<mode_t>(group) << 3);
    }
    return mode;
}

}  // namespace posix
