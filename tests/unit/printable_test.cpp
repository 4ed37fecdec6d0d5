/*
 * Feeds PrintableText a table of raw strings and compares the results: control bytes come back as
 * \x escapes, CR and LF as one blank apiece, high bytes unchanged, and null as empty text.
 */
#include "platform/printable.h"

#include <gtest/gtest.h>

namespace {

TEST(PrintableText, ControlCharactersCannotReachTheTerminal)
{
    struct Case {
        const char* text;
        const char* shown;
    } cases[] = {
        {"Could not open source file a.txt (-1)", "Could not open source file a.txt (-1)"},
        {"two\r\nlines\n", "two  lines "},
        {"\x1b[2Jcleared", "\\x1b[2Jcleared"},
        {"bell\a tab\t del\x7f", "bell\\x07 tab\\x09 del\\x7f"},
        {"caf\xc3\xa9 \xe9", "caf\xc3\xa9 \xe9"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(PrintableText(c.text), c.shown) << c.text;
    EXPECT_EQ(PrintableText(nullptr), "");
}

}  // namespace
