/*
 * A string class over std::string, with int lengths and positions as its interface. Counts out of
 * range are clamped rather than refused, and a failed search gives -1. GetBuffer hands out the
 * string's own storage, so ReleaseBuffer has to follow before the length is right again.
 */
#include "cstring.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

bool IsTrimmed(char ch) { return ch == ' ' || (ch >= 9 && ch <= 13); }

// Negative becomes 0 and too large becomes limit: Mid(2, 10) of "abcde" clamps 10 to the 3
// characters left and gives "cde".
size_t Clamp(int value, size_t limit)
{
    if (value < 0) return 0;
    return std::min(static_cast<size_t>(value), limit);
}

}  // namespace

CString::CString(LPCSTR text, int length) : m_text(text, Clamp(length, std::strlen(text))) {}

CString CString::Left(int count) const { return CString(m_text.substr(0, Clamp(count, m_text.size())).c_str()); }

CString CString::Mid(int first) const { return Mid(first, GetLength()); }

CString CString::Mid(int first, int count) const
{
    size_t start = Clamp(first, m_text.size());
    CString result;
    result.m_text = m_text.substr(start, Clamp(count, m_text.size() - start));
    return result;
}

CString CString::Right(int count) const
{
    size_t n = Clamp(count, m_text.size());
    CString result;
    result.m_text = m_text.substr(m_text.size() - n);
    return result;
}

int CString::Find(char ch) const
{
    size_t at = m_text.find(ch);
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::Find(LPCSTR sub) const
{
    size_t at = m_text.find(sub);
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

void CString::TrimLeft()
{
    size_t first = 0;
    while (first < m_text.size() && IsTrimmed(m_text[first])) ++first;
    m_text.erase(0, first);
}

void CString::TrimRight()
{
    size_t end = m_text.size();
    while (end > 0 && IsTrimmed(m_text[end - 1])) --end;
    m_text.erase(end);
}

LPSTR CString::GetBuffer(int minLength)
{
    // Only ever grows, padding with NULs that count towards the length until ReleaseBuffer cuts
    // them.
    if (static_cast<int>(m_text.size()) < minLength) m_text.resize(static_cast<size_t>(minLength));
    return &m_text[0];
}

void CString::ReleaseBuffer(int newLength)
{
    // A negative length means up to the first NUL: "hello" written into a buffer of 10 leaves 5.
    size_t length = newLength < 0 ? std::strlen(m_text.c_str()) : Clamp(newLength, m_text.size());
    m_text.resize(length);
}

void CString::Format(LPCSTR format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring pass uses up args, so the writing pass needs its own copy.
    va_copy(again, args);
    int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // This overwrites the old text before the second pass, so no argument may point into this
    // string.
    m_text.assign(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(&m_text[0], m_text.size() + 1, format, again);
    va_end(again);
}

CString& CString::operator=(LPCSTR text)
{
    m_text = text ? text : "";
    return *this;
}

CString& CString::operator+=(LPCSTR text)
{
    m_text += text;
    return *this;
}

CString& CString::operator+=(char ch)
{
    m_text += ch;
    return *this;
}

CString operator+(const CString& a, LPCSTR b)
{
    CString result(a);
    result += b;
    return result;
}

bool operator==(const CString& a, LPCSTR b) { return a.m_text == b; }
