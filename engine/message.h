// Failure messages: formatted into one shared buffer and shown in an error
// box. Only the worker thread uses them.
#pragma once

#include "platform/wintypes.h"

// 255 characters and the NUL. A longer message is cut at the end.
extern char g_szMessage[256];

// printf-style (%s, %d, %ld) into g_szMessage; returns g_szMessage.
LPCSTR FormatMessageText(LPCSTR format, ...);

// A modal error box with one OK button; returns when it is dismissed.
void ShowError(LPCSTR text);
