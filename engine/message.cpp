/*
 * Formats and shows failure texts; a formatted text lasts only until the next call overwrites the
 * shared buffer.
 */
#include "message.h"

#include <cstdarg>
#include <cstdio>

#include "platform/afx.h"

char g_szMessage[256];

LPCSTR FormatMessageText(LPCSTR format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(g_szMessage, sizeof g_szMessage, format, args);
    va_end(args);
    return g_szMessage;
}

void ShowError(LPCSTR text) { AfxMessageBox(text, MB_ICONERROR, 0); }
