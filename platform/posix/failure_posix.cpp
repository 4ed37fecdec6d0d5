/*
 * Turns error numbers into text and keeps that text as the failure's reason.
 */
#include <errno.h>
#include <string.h>

#include "platform/failure.h"

// strerror's text, from its thread-safe GNU form.
std::string failure::SystemErrorText(unsigned long code)
{
    // The result may point here or to a fixed string; the returned std::string copies either.
    char buffer[256];
    return strerror_r(static_cast<int>(code), buffer, sizeof buffer);
}

std::string failure::LastSystemErrorText() { return SystemErrorText(static_cast<unsigned long>(errno)); }

void failure::KeepSystemError(unsigned long code) { Keep(SystemErrorText(code)); }

void failure::KeepLastSystemError() { KeepSystemError(static_cast<unsigned long>(errno)); }
