#include <windows.h>

#include <string>

#include "platform/failure.h"

// FormatMessage's text without its line end; the number where the system
// has no text for it.
void failure::KeepSystemError(unsigned long code)
{
    char buffer[512];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                  buffer, sizeof buffer, nullptr);
    while (length > 0 && (buffer[length - 1] == '\r' || buffer[length - 1] == '\n' || buffer[length - 1] == ' '))
        --length;
    Keep(length > 0 ? std::string(buffer, length) : "error " + std::to_string(code));
}

void failure::KeepLastSystemError() { KeepSystemError(GetLastError()); }
