// A profile file's text read line by line, looked up and edited as it
// streams past: memory holds one read of the file and of each line only
// the parts a lookup or an edit compares, never the whole line or file. An
// edit changes only the lines it concerns; every other byte stays.
//
// Lines end with CR LF, LF or CR. A header is '[', a name and the line's
// last ']'; any other line that is not blank is an entry, "name=value" or
// a bare name. Names and values are trimmed of blanks, tabs, VT, FF and
// ^Z, and end at a NUL byte. Lines before the first header form the
// section "". Lookups match names trimmed and without regard to ASCII
// letter case, and take the first matching section and the first matching
// entry in it; ';' lines are entries too, only key lists leave them out.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "profile_encoding.h"

namespace profile {

// Reads the file's next bytes: how many, 0 at its end, negative on failure.
using ProfileSource = std::function<long(char* buffer, size_t size)>;

// The file's text line by line, each line in pieces as it was read, so
// that a line of any length passes in the memory of one read.
class ProfileReader {
public:
    explicit ProfileReader(ProfileSource source);

    // Moves to the next line, past what is left of this one; false at the
    // end of the file or when a read fails. The encoding is known after it.
    bool NextLine();
    // The line's next piece of text, its line ending left out; false once
    // the whole text is given. A piece stays valid until the next call.
    bool NextPiece(std::string_view& piece);
    // "\r\n", "\n", "\r", or "" for a last line without one; known once
    // NextPiece has returned false.
    const std::string& Ending() const { return m_ending; }
    bool Failed() const { return m_failed; }
    ProfileEncoding Encoding() const { return m_decoder.Encoding(); }

private:
    bool Fill();

    ProfileSource m_source;
    ProfileDecoder m_decoder;
    std::string m_text;  // decoded, from m_at on not yet handed out
    size_t m_at = 0;
    bool m_inLine = false;
    std::string m_ending;
    bool m_ended = false;
    bool m_failed = false;
};

// Where an edit writes the new file, its mark and encoding included.
class ProfileWriter {
public:
    virtual ~ProfileWriter() = default;
    virtual bool Write(std::string_view bytes) = 0;
    // Puts bytes at `at`, moving what was written from there on after them.
    virtual bool Insert(std::uint64_t at, const std::string& bytes) = 0;
    // Drops what was written from `size` on.
    virtual bool Truncate(std::uint64_t size) = 0;
    virtual std::uint64_t Size() const = 0;
};

// A value as written, trimmed, quotes kept. One of more than the lookup's
// `limit` characters holds its first `limit`, and `last` is its last one.
struct ProfileText {
    std::string text;
    bool cut = false;
    char last = '\0';
};

// Nothing when the section or the key is missing or the key's line has no
// '='.
std::optional<ProfileText> ProfileValue(ProfileReader& reader, const std::string& section, const std::string& key,
                                        size_t limit);
// The names of the section's entries with '=', ';' ones left out; the
// headers' names in file order, duplicates included, "" left out. Both
// stop once the names hold `limit` bytes with a NUL each; a longer name is
// given as its first `limit` characters.
std::vector<std::string> ProfileKeyNames(ProfileReader& reader, const std::string& section, size_t limit);
std::vector<std::string> ProfileSectionNames(ProfileReader& reader, size_t limit);

// Arguments lose their leading blanks (trailing ones are written); a
// missing section is appended at the end, a missing key after the last
// line of its section that is not blank, in the file's own line ending.
struct ProfileEdit {
    enum class Kind { SetValue, DeleteKey, DeleteSection };
    Kind kind;
    std::string section;
    std::string key;
    std::string value;
};
enum class EditOutcome { Unchanged, Changed, Failed };
// Streams the file through the edit into `writer`; on Unchanged or Failed
// what the writer holds is to be thrown away.
EditOutcome EditProfile(ProfileReader& reader, const ProfileEdit& edit, ProfileWriter& writer);

}  // namespace profile
