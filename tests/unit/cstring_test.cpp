/*
 * Pins down how CString counts, cuts, searches, trims, formats and lends out its buffer, with
 * out-of-range arguments clamped rather than refused.
 */
#include <gtest/gtest.h>

#include "platform/cstring.h"

namespace {

TEST(CString, CountsAreBytesAndCutAtTheEnd)
{
    CString text("abc\xC4\xE4");
    EXPECT_EQ(text.GetLength(), 5);
    EXPECT_STREQ(text.Left(2), "ab");
    EXPECT_STREQ(text.Left(99), "abc\xC4\xE4");
    EXPECT_STREQ(text.Left(-1), "");
    EXPECT_STREQ(text.Mid(3), "\xC4\xE4");
    EXPECT_STREQ(text.Mid(9), "");
    EXPECT_STREQ(text.Mid(1, 99), "bc\xC4\xE4");
    EXPECT_STREQ(text.Right(2), "\xC4\xE4");
    EXPECT_STREQ(text.Right(99), "abc\xC4\xE4");
    EXPECT_EQ(text.Find('c'), 2);
    EXPECT_EQ(text.Find('z'), -1);
    EXPECT_EQ(text.Find("\xE4"), 4);
}

TEST(CString, TrimDropsBlanksAndCodesNineToThirteenOnly)
{
    // The \x01 is a control code outside the trimmed range, so it stops TrimRight and keeps the
    // blank before it.
    CString text(" \t\n\v\f\r x \x01 \r\n");
    text.TrimLeft();
    EXPECT_STREQ(text, "x \x01 \r\n");
    text.TrimRight();
    EXPECT_STREQ(text, "x \x01");
}

TEST(CString, BufferAndFormat)
{
    CString text;
    char* buffer = text.GetBuffer(10);
    buffer[0] = 'h';
    buffer[1] = 'i';
    // ReleaseBuffer gets no length, so this terminator marks where the text ends.
    buffer[2] = '\0';
    text.ReleaseBuffer();
    EXPECT_STREQ(text, "hi");

    // The formatted result has 611 characters, which would expose a small fixed buffer.
    std::string longer(600, 'p');
    text.Format("%s (%d) %ld", longer.c_str(), -3, 70000L);
    EXPECT_STREQ(text, (longer + " (-3) 70000").c_str());
}

}  // namespace
