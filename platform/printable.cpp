/*
 * Builds the printable copy byte by byte in one pass, null giving "".
 */
#include "printable.h"

#include <cstdio>

std::string PrintableText(LPCSTR text)
{
    std::string shown;
    for (const char* p = text ? text : ""; *p; ++p) {
        // Unsigned, else UTF-8 bytes could be negative and count as below 0x20.
        unsigned char ch = static_cast<unsigned char>(*p);
        if (ch == '\r' || ch == '\n') {
            shown += ' ';
        } else if (ch < 0x20 || ch == 0x7f) {
            // Four characters and the terminator: 0x1b becomes \x1b.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", ch);
            shown += escaped;
        } else {
            shown += static_cast<char>(ch);
        }
    }
    return shown;
}
