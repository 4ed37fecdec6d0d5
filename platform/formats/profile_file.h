// A profile file's text parsed into lines, looked up and edited in place.
// An edit changes only the lines it concerns; every other byte stays.
//
// Lines end with CR LF, LF or CR. A header is '[', a name and the line's
// last ']'; any other line that is not blank is an entry, "name=value" or
// a bare name. Names and values are trimmed of blanks, tabs, VT, FF and
// ^Z, and end at a NUL byte. Lines before the first header form the section "". Lookups match
// names trimmed and without regard to ASCII letter case, and take the
// first matching section and the first matching entry in it; ';' lines
// are entries too, only key lists leave them out.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "profile_encoding.h"

namespace profile {

class ProfileFile {
public:
    explicit ProfileFile(ProfileText text);

    const ProfileText& Text() const { return m_text; }

    // The value as written, trimmed, quotes kept; nothing when the section
    // or the key is missing or the key's line has no '='.
    std::optional<std::string> Value(const std::string& section, const std::string& key) const;
    // The names of the section's entries with '=', ';' ones left out.
    std::vector<std::string> KeyNames(const std::string& section) const;
    // The headers' names in file order, duplicates included, "" left out.
    std::vector<std::string> SectionNames() const;

    // Edits, true when the text changed. Arguments lose their leading
    // blanks (trailing ones are written); a missing section is appended at
    // the end, a missing key after the last line of its section that is
    // not blank, in the file's own line ending.
    bool SetValue(const std::string& section, const std::string& key, const std::string& value);
    bool DeleteKey(const std::string& section, const std::string& key);
    bool DeleteSection(const std::string& section);

private:
    enum class Kind { Blank, Header, Entry };
    struct Line {
        size_t begin = 0;  // the text's offsets: line start,
        size_t end = 0;    // end before the line ending,
        size_t next = 0;   // and the next line's start
        Kind kind = Kind::Blank;
        std::string name;  // section or key name, code page 1252
        bool hasValue = false;
        std::string value;
        size_t nameEnd = 0;     // entries: after the trimmed name
        size_t valueBegin = 0;  // entries with '=': where the value is written
    };
    struct Section {
        std::string name;
        size_t first = 0;  // index of the header line (0 for the section "")
        size_t last = 0;   // one past its last line
    };

    void Parse();
    Line ParseLine(size_t begin, size_t end, size_t next) const;
    const Section* FindSection(const std::string& name) const;
    const Line* FindKey(const Section& section, const std::string& name) const;
    std::string LineEnding() const;
    void Splice(size_t begin, size_t end, const std::string& replacement);
    void InsertKey(const Section& section, const std::string& line);

    ProfileText m_text;
    std::vector<Line> m_lines;
    std::vector<Section> m_sections;
};

}  // namespace profile
