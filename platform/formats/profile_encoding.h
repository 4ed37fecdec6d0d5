// The encodings a profile file may be stored in. The parser works on one
// 8-bit text per file: the bytes as stored for a file without a byte-order
// mark, UTF-8 for a file with a UTF-8 or UTF-16 mark (UTF-16 is converted
// both ways without loss). Names and values reach the caller in code page
// 1252, as the ANSI functions give them.
#pragma once

#include <string>

namespace profile {

enum class ProfileEncoding { Ansi, Utf8, Utf16Le, Utf16Be };

// Turns a file's bytes, given piece by piece, into the parser's text: the
// mark decides the encoding, then each piece's text is appended to `text`
// as far as it is complete (a UTF-16 unit or pair split between pieces
// waits for the rest).
class ProfileDecoder {
public:
    void Feed(const char* bytes, size_t size, std::string& text);
    // The end of the file: what is left is decoded (an odd last byte of
    // UTF-16 is dropped).
    void Finish(std::string& text);
    // Known once Feed has seen three bytes, or after Finish.
    ProfileEncoding Encoding() const { return m_encoding; }

private:
    void Decode(bool atEnd, std::string& text);

    ProfileEncoding m_encoding = ProfileEncoding::Ansi;
    bool m_markSeen = false;
    std::string m_pending;
};

// The mark a file of the encoding starts with ("" for ANSI).
std::string ProfileMark(ProfileEncoding encoding);
// The parser's text as stored in a file of the encoding, mark left out;
// text split at line ends encodes piece by piece as it does whole.
std::string EncodeProfileText(ProfileEncoding encoding, const std::string& text);

// Between the parser's text and code page 1252. Characters 1252 lacks and
// malformed UTF-8 become '?'.
std::string ToAnsi(ProfileEncoding encoding, const std::string& text);
std::string FromAnsi(ProfileEncoding encoding, const std::string& ansi);

}  // namespace profile
