// CString: an 8-bit string that counts and indexes bytes from 0. A count
// that runs past the end is cut at the end.
#pragma once

#include <string>

#include "wintypes.h"

class CString {
public:
    CString() = default;
    CString(LPCSTR text) : m_text(text ? text : "") {}
    CString(LPCSTR text, int length);

    int GetLength() const { return static_cast<int>(m_text.size()); }
    BOOL IsEmpty() const { return m_text.empty(); }
    void Empty() { m_text.clear(); }
    char operator[](int index) const { return m_text[static_cast<size_t>(index)]; }
    operator LPCSTR() const { return m_text.c_str(); }

    CString Left(int count) const;
    CString Mid(int first) const;
    CString Mid(int first, int count) const;
    CString Right(int count) const;
    int Find(char ch) const;
    int Find(LPCSTR sub) const;

    // Leading or trailing blanks and codes 9 to 13.
    void TrimLeft();
    void TrimRight();

    // A buffer of at least minLength bytes plus the NUL; ReleaseBuffer(-1)
    // takes the length from the first NUL.
    LPSTR GetBuffer(int minLength);
    void ReleaseBuffer(int newLength = -1);

    // printf-style; the result has no length limit of its own.
    void Format(LPCSTR format, ...);

    CString& operator=(LPCSTR text);
    CString& operator+=(LPCSTR text);
    CString& operator+=(char ch);
    friend CString operator+(const CString& a, LPCSTR b);
    friend bool operator==(const CString& a, LPCSTR b);
    friend bool operator!=(const CString& a, LPCSTR b) { return !(a == b); }

private:
    std::string m_text;
};
