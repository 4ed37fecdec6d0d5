// Target folders reached by descriptor, not by path: each folder of a
// target's path is opened from the one above it, never through a link that
// neither root nor this process's user owns, and a tree level's folder is
// held while the level is copied, so that a folder renamed away or turned
// into a link meanwhile redirects nothing that is made in it.
#pragma once

#include <memory>
#include <string>

#include "unique_fd.h"

namespace posix {

using FolderFd = std::shared_ptr<const UniqueFd>;

// The folder `name` in the open folder `parent`. A link at the name is
// followed only when root or this process's effective user owns it (whoever
// installed the application may link a folder elsewhere); any other link is
// refused with ELOOP. Invalid with errno set when it cannot be opened.
UniqueFd OpenFolderAt(int parent, const std::string& name);

// The folder at `path`, "." and ".." taken by text: the held folder nearest
// above it (or "/", or the current directory for a relative path), then
// each component by OpenFolderAt. Null with errno set.
FolderFd OpenFolder(const std::string& path);

// TRUE when `folder` is a tree level's folder held now.
bool IsHeldFolder(const UniqueFd* folder);

}  // namespace posix
