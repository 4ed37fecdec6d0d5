// What a replaced file keeps beyond its owner and mode: its ACL and its
// extended attributes, so that a replacement never gives anyone more than
// the old file did.
#pragma once

#include <sys/stat.h>

namespace posix {

// Copies to the new file `to` the attributes of the old file `name` in
// `folder`, which must still be `existing` (by identity): its ACL
// (system.posix_acl_access, only where `owned`: the new file has the old
// one's owner and group), user.*, security.* but security.capability, which
// a new executable does not inherit, and trusted.* when running as root.
// Returns the permission bits the new file may then have: `mode`, or where
// the ACL could not be copied, `mode` with the group bits the group's real
// rights (its ACL entry under the mask), never more; where the old file's
// attributes cannot be read at all, its owner's bits only.
mode_t CarryExtendedAttributes(int folder, const char* name, const struct stat& existing, int to, mode_t mode,
                               bool owned);

}  // namespace posix
