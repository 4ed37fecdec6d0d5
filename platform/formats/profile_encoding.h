// The encodings a profile file may be stored in. The parser works on one
// 8-bit text per file: the bytes as stored for a file without a byte-order
// mark, UTF-8 for a file with a UTF-8 or UTF-16 mark (UTF-16 is converted
// both ways without loss). Names and values reach the caller in code page
// 1252, as the ANSI functions give them.
#pragma once

#include <string>

namespace profile {

enum class ProfileEncoding { Ansi, Utf8, Utf16Le, Utf16Be };

struct ProfileText {
    ProfileEncoding encoding = ProfileEncoding::Ansi;
    std::string body;  // the text without its mark, ANSI or UTF-8
};

ProfileText DecodeProfile(const std::string& bytes);
std::string EncodeProfile(const ProfileText& text);

// Between the parser's text and code page 1252. Characters 1252 lacks and
// malformed UTF-8 become '?'.
std::string ToAnsi(ProfileEncoding encoding, const std::string& text);
std::string FromAnsi(ProfileEncoding encoding, const std::string& ansi);

}  // namespace profile
