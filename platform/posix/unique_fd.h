// An owner of a file descriptor.
#pragma once

#include <unistd.h>

#include "platform/unique_handle.h"

// Tells UniqueHandle how to treat an int descriptor: -1 stands for none, 0 is valid.
struct FdTraits {
    using Handle = int;
    static int Invalid() { return -1; }
    static bool IsValid(int fd) { return fd >= 0; }
    static bool Close(int fd) { return close(fd) == 0; }
};

using UniqueFd = UniqueHandle<FdTraits>;
