// A text a thread keeps for its own later calls, meant to be a thread_local.
// It has no destructor on purpose: MinGW-w64's runtime gives back a
// thread's emulated thread-local storage before it runs the destructors of
// its thread_locals, so a thread_local std::string is destroyed in freed
// memory and its thread may crash as it ends. Zero-initialised, it holds "".
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <type_traits>

template <std::size_t Capacity>
class ThreadText {
public:
    // A text of Capacity bytes or more is cut to fewer, at the start of a
    // UTF-8 character; a null text is "".
    void Set(const char* text)
    {
        std::size_t length = text ? std::strlen(text) : 0;
        if (length >= Capacity) {
            length = Capacity - 1;
            while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
        }
        if (length > 0) std::memmove(m_text, text, length);
        m_text[length] = '\0';
    }
    void Clear() { m_text[0] = '\0'; }
    bool Empty() const { return m_text[0] == '\0'; }
    const char* Text() const { return m_text; }
    // The text, leaving "".
    std::string Take()
    {
        std::string text(m_text);
        Clear();
        return text;
    }

private:
    char m_text[Capacity];
};

// The bounds of the texts kept. A reason is the system's words (at most
// 511 bytes from FormatMessage, 255 from strerror_r) or a refusal of our
// own with an account in it (under 300); a path is a folder and a name,
// and Windows takes none longer than 32767 characters.
constexpr std::size_t kReasonTextSize = 1024;
constexpr std::size_t kPathTextSize = 32768;
static_assert(std::is_trivially_destructible<ThreadText<kReasonTextSize>>::value, "no destructor at thread exit");
