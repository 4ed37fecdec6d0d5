#include <errno.h>
#include <string.h>

#include "platform/failure.h"

// strerror's text, from its thread-safe GNU form.
void failure::KeepSystemError(unsigned long code)
{
    char buffer[256];
    Keep(strerror_r(static_cast<int>(code), buffer, sizeof buffer));
}

void failure::KeepLastSystemError() { KeepSystemError(static_cast<unsigned long>(errno)); }
