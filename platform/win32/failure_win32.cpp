#include <windows.h>

#include <string>

#include "platform/failure.h"

// FormatMessage's text without its line end; the number where the system
// has no text for it.
std::string failure::SystemErrorText(unsigned long code)
{
    char buffer[512];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                  buffer, sizeof buffer, nullptr);
    while (length > 0 && (buffer[length - 1] == '\r' || buffer[length - 1] == '\n' || buffer[length - 1] == ' '))
        --length;
    return length > 0 ? std::string(buffer, length) : "error " + std::to_string(code);
}

std::string failure::LastSystemErrorText() { return SystemErrorText(GetLastError()); }

void failure::KeepSystemError(unsigned long code) { Keep(SystemErrorText(code)); }

void failure::KeepLastSystemError() { KeepSystemError(GetLastError()); }
