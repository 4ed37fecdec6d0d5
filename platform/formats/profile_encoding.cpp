/*
 * Converts a profile's stored bytes to the parser's text and back, and that text to and from code
 * page 1252. Incoming bytes gather in m_pending until the first three, or the end of the file,
 * settle the encoding; from then on UTF-16 becomes UTF-8 and other bytes pass through as they are.
 * Finish has to follow the last Feed, or bytes still held back are lost. Unpaired surrogates
 * travel through the text as three-byte sequences, so EncodeProfileText can write the same units
 * back.
 */
#include "profile_encoding.h"

#include <cstdint>

namespace profile {
namespace {

const char kUtf8Mark[] = "\xEF\xBB\xBF";

// Code page 1252's bytes 0x80..0x9F; the five it leaves undefined map to
// the control characters of the same value, as Windows maps them.
const char16_t kHigh1252[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char32_t FromCodePage(unsigned char byte) { return byte >= 0x80 && byte < 0xA0 ? kHigh1252[byte - 0x80] : byte; }

char ToCodePage(char32_t code)
{
    if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) return static_cast<char>(code);
    // Codes 0x80 to 0x9F are looked up too: 0x81 finds itself at index 1, but 0x80 has no entry
    // and becomes '?'.
    for (int i = 0; i < 32; ++i) {
        if (kHigh1252[i] == code) return static_cast<char>(0x80 + i);
    }
    return '?';
}

// 0x20AC, for example, becomes E2 82 AC. Surrogates are not refused here; Utf16ToUtf8 relies on
// that for unpaired ones.
void AppendUtf8(std::string& out, char32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// One UTF-8 sequence at text[at]; `length` gets the bytes it takes (a
// malformed sequence takes its longest valid start, at least one byte).
// With `surrogates`, encoded surrogates (from unpaired UTF-16 units) pass.
bool DecodeUtf8(const std::string& text, size_t at, bool surrogates, char32_t& code, size_t& length)
{
    unsigned char lead = text[at];
    length = 1;
    if (lead < 0x80) {
        code = lead;
        return true;
    }
    int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
    // C0 and C1 could only start overlong forms, and leads above F4 only codes past 0x10FFFF.
    if (lead < 0xC2 || lead > 0xF4) return false;
    // The narrower ranges for the second byte keep out overlong forms (after E0 and F0),
    // surrogates (after ED) and codes past 0x10FFFF (after F4).
    unsigned char low = 0x80, high = 0xBF;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED && !surrogates) high = 0x9F;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
    // The mask leaves the lead's payload bits: with two more bytes it is 0x0F, so E2 gives 2.
    code = lead & (0x3F >> more);
    for (int i = 0; i < more; ++i) {
        if (at + length >= text.size()) return false;
        unsigned char next = text[at + length];
        // The byte that does not fit is left out of length, so the caller decodes it afresh: in E2
        // 41 the 'A' survives.
        if (next < low || next > high) return false;
        code = (code << 6) | (next & 0x3F);
        ++length;
        low = 0x80;
        high = 0xBF;
    }
    return true;
}

char32_t Utf16Unit(const std::string& bytes, size_t at, bool bigEndian)
{
    unsigned char a = bytes[at], b = bytes[at + 1];
    return bigEndian ? (a << 8 | b) : (b << 8 | a);
}

// Appends the UTF-8 of the whole units of bytes; returns how many bytes it
// took. Short of the end, a high surrogate waits for the unit after it.
size_t Utf16ToUtf8(const std::string& bytes, bool bigEndian, bool atEnd, std::string& out)
{
    size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        char32_t code = Utf16Unit(bytes, i, bigEndian);
        if (code >= 0xD800 && code < 0xDC00) {
            // Without both bytes of the next unit a pair cannot be told from a lone surrogate. At
            // the end no more can come, so it is written alone.
            if (i + 3 >= bytes.size() && !atEnd) break;
            if (i + 3 < bytes.size()) {
                char32_t second = Utf16Unit(bytes, i + 2, bigEndian);
                if (second >= 0xDC00 && second < 0xE000) {
                    // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; AppendUtf16 splits it
                    // the same way in reverse.
                    code = 0x10000 + ((code - 0xD800) << 10) + (second - 0xDC00);
                    i += 2;
                }
            }
        }
        AppendUtf8(out, code);
    }
    return atEnd ? bytes.size() : i;
}

void AppendUtf16(std::string& out, char32_t code, bool bigEndian)
{
    auto put = [&](char32_t unit) {
        char a = static_cast<char>(unit >> 8), b = static_cast<char>(unit & 0xFF);
        out += bigEndian ? a : b;
        out += bigEndian ? b : a;
    };
    if (code >= 0x10000) {
        put(0xD800 + ((code - 0x10000) >> 10));
        put(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
        put(code);
    }
}

std::string Utf8ToUtf16(const std::string& text, bool bigEndian)
{
    std::string out;
    for (size_t i = 0; i < text.size();) {
        char32_t code;
        size_t length;
        // length is set even on failure, so the loop still moves on by at least one byte.
        if (!DecodeUtf8(text, i, true, code, length)) code = 0xFFFD;
        AppendUtf16(out, code, bigEndian);
        i += length;
    }
    return out;
}

bool StartsWith(const std::string& bytes, const char* mark, size_t length)
{
    return bytes.size() >= length && bytes.compare(0, length, mark, length) == 0;
}

}  // namespace

void ProfileDecoder::Feed(const char* bytes, size_t size, std::string& text)
{
    m_pending.append(bytes, size);
    Decode(false, text);
}

void ProfileDecoder::Finish(std::string& text) { Decode(true, text); }

void ProfileDecoder::Decode(bool atEnd, std::string& text)
{
    if (!m_markSeen) {
        // A UTF-8 mark needs three bytes to be recognised; at the end a shorter file is judged by
        // what it has.
        if (m_pending.size() < 3 && !atEnd) return;
        m_markSeen = true;
        if (StartsWith(m_pending, kUtf8Mark, 3)) {
            m_encoding = ProfileEncoding::Utf8;
            m_pending.erase(0, 3);
        } else if (StartsWith(m_pending, "\xFF\xFE", 2) || StartsWith(m_pending, "\xFE\xFF", 2)) {
            m_encoding = m_pending[0] == '\xFE' ? ProfileEncoding::Utf16Be : ProfileEncoding::Utf16Le;
            m_pending.erase(0, 2);
        }
    }
    if (m_encoding == ProfileEncoding::Utf16Le || m_encoding == ProfileEncoding::Utf16Be) {
        size_t used = Utf16ToUtf8(m_pending, m_encoding == ProfileEncoding::Utf16Be, atEnd, text);
        // Up to three bytes stay for the next piece: a high surrogate and the first byte of the
        // unit after it.
        m_pending.erase(0, used);
        return;
    }
    // No check for whole characters is needed here: a sequence split between pieces joins up again
    // in text.
    text.append(m_pending);
    m_pending.clear();
}

std::string ProfileMark(ProfileEncoding encoding)
{
    switch (encoding) {
        case ProfileEncoding::Ansi:
            return "";
        case ProfileEncoding::Utf8:
            return kUtf8Mark;
        case ProfileEncoding::Utf16Le:
            return "\xFF\xFE";
        case ProfileEncoding::Utf16Be:
            return "\xFE\xFF";
    }
    return "";
}

// For UTF-16, text must not be split inside a UTF-8 sequence, as both parts would turn into
// U+FFFD.
std::string EncodeProfileText(ProfileEncoding encoding, const std::string& text)
{
    switch (encoding) {
        case ProfileEncoding::Utf16Le:
            return Utf8ToUtf16(text, false);
        case ProfileEncoding::Utf16Be:
            return Utf8ToUtf16(text, true);
        default:
            return text;
    }
}

std::string ToAnsi(ProfileEncoding encoding, const std::string& text)
{
    if (encoding == ProfileEncoding::Ansi) return text;
    std::string out;
    for (size_t i = 0; i < text.size();) {
        char32_t code;
        size_t length;
        // Surrogates are refused here, and each of their three bytes yields its own '?', while a
        // valid character that 1252 lacks yields just one.
        out += DecodeUtf8(text, i, false, code, length) ? ToCodePage(code) : '?';
        i += length;
    }
    return out;
}

// Each of the 256 byte values has a code of its own, so ToAnsi with the same encoding gives back
// the same bytes.
std::string FromAnsi(ProfileEncoding encoding, const std::string& ansi)
{
    if (encoding == ProfileEncoding::Ansi) return ansi;
    std::string out;
    for (unsigned char byte : ansi) AppendUtf8(out, FromCodePage(byte));
    return out;
}

}  // namespace profile
