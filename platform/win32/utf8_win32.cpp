// Texts of the ANSI code page as UTF-8, through their wide form.
#include <windows.h>

#include "platform/utf8.h"

std::string utf8::FromSystemText(LPCSTR text)
{
    if (!text || !*text) return std::string();
    int wideCount = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    // A failed conversion gives the text back in its own bytes.
    if (wideCount <= 0) return text;
    std::wstring wide(static_cast<std::size_t>(wideCount), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, &wide[0], wideCount);
    int count = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (count <= 0) return text;
    std::string utf8(static_cast<std::size_t>(count), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, &utf8[0], count, nullptr, nullptr);
    // A length of -1 makes both counts include the closing null, dropped here: é is 1 byte in code
    // page 1252, count is 3, and 2 bytes stay.
    utf8.resize(static_cast<std::size_t>(count - 1));
    return utf8;
}
