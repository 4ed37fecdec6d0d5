#include "profile_file.h"

#include <algorithm>
#include <utility>

namespace profile {
namespace {

const size_t kReadChunk = 65536;
const std::uint64_t kNone = ~std::uint64_t(0);

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\x1A'; }

size_t SkipBlanks(const std::string& text, size_t from, size_t end)
{
    while (from < end && IsBlank(text[from])) ++from;
    return from;
}

size_t BackOverBlanks(const std::string& text, size_t begin, size_t end)
{
    while (end > begin && IsBlank(text[end - 1])) --end;
    return end;
}

std::string TrimLeft(const std::string& text) { return text.substr(SkipBlanks(text, 0, text.size())); }

std::string Trim(const std::string& text)
{
    size_t begin = SkipBlanks(text, 0, text.size());
    return text.substr(begin, BackOverBlanks(text, begin, text.size()) - begin);
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    }
    return true;
}

// The first CR or LF from `from` on, or npos. A plain scan: find_first_of
// tests each byte with a call.
size_t LineBreakFrom(const std::string& text, size_t from)
{
    for (size_t at = from; at < text.size(); ++at) {
        if (text[at] == '\r' || text[at] == '\n') return at;
    }
    return std::string::npos;
}

enum class Kind { Blank, Header, Entry };

// What is known of one line once it has passed. Names and values are in
// code page 1252, kept as far as they were wanted (`cut` when longer);
// offsets count the line's bytes as the file stores them.
struct Line {
    Kind kind = Kind::Blank;
    std::string name;  // section or key name
    bool nameCut = false;
    bool hasValue = false;
    ProfileText value;
    std::uint64_t nameEnd = 0;     // entries: after the trimmed name
    std::uint64_t valueBegin = 0;  // entries with '=': where the value is written
};

// The characters of each part of a line that are kept; lines that cannot
// be headers need nothing more where only headers count.
struct Wants {
    size_t header = 0;
    size_t name = 0;
    size_t value = 0;
    bool headersOnly = false;
};

// The first bytes of a name or a value, enough for the characters wanted
// (four bytes make at most one character).
class Capture {
public:
    explicit Capture(size_t characters) : m_characters(characters), m_limit(characters ? characters * 4 + 4 : 0) {}
    void Add(char c)
    {
        if (m_bytes.size() < m_limit) m_bytes.push_back(c);
    }
    // The first `length` bytes of the part in code page 1252, cut to the
    // characters wanted when longer than what was kept.
    std::string Text(ProfileEncoding encoding, std::uint64_t length, bool& cut) const
    {
        cut = length > m_bytes.size();
        std::string text = ToAnsi(encoding, m_bytes.substr(0, static_cast<size_t>(length)));
        if (cut && text.size() > m_characters) text.resize(m_characters);
        return text;
    }

private:
    size_t m_characters;
    size_t m_limit;
    std::string m_bytes;
};

// Parses a line as its pieces stream past. A header is '[', a name and
// the line's last ']'; any other line that is not blank is an entry. Names
// and values are trimmed, then end at a NUL byte.
class LineScan {
public:
    LineScan(ProfileEncoding encoding, const Wants& wants)
        : m_encoding(encoding), m_wants(wants), m_header(wants.header), m_name(wants.name), m_value(wants.value)
    {
    }
    void Feed(std::string_view piece)
    {
        for (size_t i = 0; i < piece.size() && !m_settled; ++i) Step(piece[i]);
    }
    Line Finish() const;

private:
    // How many bytes the file stores for a byte of the parser's text: UTF-16
    // takes two for each character of up to three UTF-8 bytes, four for the
    // others.
    unsigned StoredSize(unsigned char byte) const
    {
        if (m_encoding != ProfileEncoding::Utf16Le && m_encoding != ProfileEncoding::Utf16Be) return 1;
        if (byte >= 0x80 && byte < 0xC0) return 0;
        return byte >= 0xF0 ? 4 : 2;
    }
    void Step(char c);
    void StepHeader(char c, std::uint64_t at, bool blank);

    ProfileEncoding m_encoding;
    Wants m_wants;
    bool m_settled = false;
    std::uint64_t m_at = 0;      // the byte at hand
    std::uint64_t m_stored = 0;  // and where it is stored
    std::uint64_t m_start = kNone;
    bool m_bracket = false;
    std::uint64_t m_nul = kNone;  // the first NUL after m_start
    char m_previous = '\0';
    std::uint64_t m_lastEnd = 0;  // after the last byte that is not blank
    char m_last = '\0';
    // Entries: the name up to the first '=', the value after it.
    Capture m_header, m_name, m_value;
    std::uint64_t m_nameEnd = 0, m_nameEndStored = 0;
    std::uint64_t m_equals = kNone, m_equalsStored = 0;
    std::uint64_t m_valueStart = kNone, m_valueStartStored = 0;
    std::uint64_t m_valueNul = kNone;
    char m_beforeValueNul = '\0';
    // Headers: the name from the first byte after '[' that is not blank up
    // to the last ']', trimmed.
    std::uint64_t m_headerStart = kNone;
    std::uint64_t m_close = kNone;
    std::uint64_t m_headerEnd = 0;
};

void LineScan::Step(char c)
{
    const std::uint64_t at = m_at++;
    const std::uint64_t stored = m_stored;
    m_stored += StoredSize(static_cast<unsigned char>(c));
    const bool blank = IsBlank(c);
    if (m_start == kNone) {
        if (blank) return;
        m_start = at;
        m_bracket = c == '[';
        m_nameEnd = at;
        m_nameEndStored = stored;
        if (m_wants.headersOnly && !m_bracket) {
            m_settled = true;
            return;
        }
    }
    if (c == '\0' && m_nul == kNone) m_nul = at;
    if (m_equals == kNone && c == '=') {
        m_equals = at;
        m_equalsStored = stored;
    } else if (m_equals == kNone) {
        m_name.Add(c);
        if (!blank) {
            m_nameEnd = at + 1;
            m_nameEndStored = m_stored;
        }
    } else {
        if (m_valueStart == kNone && !blank) {
            m_valueStart = at;
            m_valueStartStored = stored;
        }
        if (m_valueStart != kNone) {
            if (c == '\0' && m_valueNul == kNone) {
                m_valueNul = at;
                m_beforeValueNul = m_previous;
            }
            m_value.Add(c);
        }
    }
    if (m_bracket && at > m_start) StepHeader(c, at, blank);
    if (!blank) {
        m_lastEnd = at + 1;
        m_last = c;
    }
    m_previous = c;
}

void LineScan::StepHeader(char c, std::uint64_t at, bool blank)
{
    if (c == ']') {
        m_close = at;
        m_headerEnd = m_lastEnd;
    }
    if (m_headerStart == kNone && !blank) m_headerStart = at;
    if (m_headerStart != kNone) m_header.Add(c);
}

Line LineScan::Finish() const
{
    Line line;
    if (m_start == kNone) return line;
    line.kind = Kind::Entry;
    if (m_settled) return line;  // no header, and nothing else asked for
    if (m_bracket && m_close != kNone) {
        line.kind = Kind::Header;
        std::uint64_t end = std::min(m_nul, m_headerEnd);
        std::uint64_t length = end > m_headerStart ? end - m_headerStart : 0;
        line.name = m_header.Text(m_encoding, length, line.nameCut);
        return line;
    }
    line.name = m_name.Text(m_encoding, std::min(m_nul, m_nameEnd) - m_start, line.nameCut);
    line.nameEnd = m_nameEndStored;
    if (m_equals == kNone) return line;
    line.hasValue = true;
    std::uint64_t length = 0;
    if (m_valueStart != kNone) length = (m_valueNul != kNone ? m_valueNul : m_lastEnd) - m_valueStart;
    line.value.text = m_value.Text(m_encoding, length, line.value.cut);
    line.value.last = m_valueNul != kNone ? m_beforeValueNul : m_last;
    line.valueBegin = length == 0 ? m_equalsStored + StoredSize('=') : m_valueStartStored;
    return line;
}

// The next line, scanned for what `wants` asks.
Line ScanLine(ProfileReader& reader, const Wants& wants)
{
    LineScan scan(reader.Encoding(), wants);
    std::string_view piece;
    while (reader.NextPiece(piece)) scan.Feed(piece);
    return scan.Finish();
}

bool IsNamed(const Line& line, const std::string& name) { return !line.nameCut && SameName(line.name, name); }

// Calls visit with each line of the first section named `section` but its
// header, scanned for `inside`, until visit returns false or the section
// ends.
template <class Visit>
void ForSection(ProfileReader& reader, const std::string& section, const Wants& inside, Visit visit)
{
    std::string wanted = Trim(section);
    bool within = wanted.empty();  // the lines before the first header
    Wants outside;
    outside.header = wanted.size() + 1;
    outside.headersOnly = true;
    while (reader.NextLine()) {
        Line line = ScanLine(reader, within ? inside : outside);
        if (line.kind == Kind::Header) {
            if (within) return;
            within = IsNamed(line, wanted);
        } else if (within && !visit(line)) {
            return;
        }
    }
}

// Adds a name to a list that stops at `limit` bytes; false once it is full.
bool AddName(std::vector<std::string>& names, size_t& bytes, const std::string& name, size_t limit)
{
    names.push_back(name);
    bytes += name.size() + 1;
    return bytes < limit;
}

class Editor {
public:
    Editor(ProfileReader& reader, const ProfileEdit& edit, ProfileWriter& writer)
        : m_reader(reader), m_edit(edit), m_writer(writer), m_section(Trim(edit.section)), m_key(Trim(edit.key))
    {
        m_inside.name = m_key.size() + 1;
        m_inside.value = TrimLeft(edit.value).size() + 1;
        m_outside.header = m_section.size() + 1;
        m_outside.headersOnly = true;
    }

    EditOutcome Run();

private:
    enum class Phase { Before, Inside, After };
    enum class Kept { Yes, No, Unchanged, Failed };

    bool Put(std::string_view text);
    // Copies the line at hand to the writer; what it was.
    bool CopyLine(Line& line);
    // A line of the edited section, already written from `start` on.
    Kept Keep(const Line& line, std::uint64_t start);
    // Where a key not found goes: `at` when the section ends at a header
    // written there, else at the end.
    bool EndSection(std::uint64_t at);
    std::string Entry() const
    {
        ProfileEncoding encoding = m_reader.Encoding();
        return FromAnsi(encoding, TrimLeft(m_edit.key)) + "=" + FromAnsi(encoding, TrimLeft(m_edit.value));
    }
    std::string Eol() const { return m_eol.empty() ? "\r\n" : m_eol; }

    ProfileReader& m_reader;
    const ProfileEdit& m_edit;
    ProfileWriter& m_writer;
    std::string m_section;
    std::string m_key;
    Wants m_inside, m_outside;
    Phase m_phase = Phase::Before;
    bool m_done = false;
    std::string m_eol;           // the file's first line ending
    bool m_lastOpen = false;     // the text so far ends without a line ending
    bool m_inBlanks = false;     // the section's lines end in blank ones,
    std::uint64_t m_blanks = 0;  // which begin here in the output
};

bool Editor::Put(std::string_view text)
{
    if (text.empty()) return true;
    char last = text.back();
    m_lastOpen = last != '\n' && last != '\r';
    ProfileEncoding encoding = m_reader.Encoding();
    if (encoding == ProfileEncoding::Utf16Le || encoding == ProfileEncoding::Utf16Be)
        return m_writer.Write(EncodeProfileText(encoding, std::string(text)));
    return m_writer.Write(text);
}

bool Editor::CopyLine(Line& line)
{
    LineScan scan(m_reader.Encoding(), m_phase == Phase::Inside ? m_inside : m_outside);
    std::string_view piece;
    while (m_reader.NextPiece(piece)) {
        scan.Feed(piece);
        if (!Put(piece)) return false;
    }
    const std::string& ending = m_reader.Ending();
    if (m_eol.empty()) m_eol = ending;
    line = scan.Finish();
    return Put(ending);
}

Editor::Kept Editor::Keep(const Line& line, std::uint64_t start)
{
    bool named = line.kind == Kind::Entry && !m_done && IsNamed(line, m_key);
    switch (m_edit.kind) {
        case ProfileEdit::Kind::SetValue:
            if (named) {
                std::string value = TrimLeft(m_edit.value);
                if (line.hasValue && !line.value.cut && line.value.text == value) return Kept::Unchanged;
                std::string ending = m_reader.Ending();
                m_done = true;
                if (!m_writer.Truncate(start + (line.hasValue ? line.valueBegin : line.nameEnd)) ||
                    !Put((line.hasValue ? "" : "=") + FromAnsi(m_reader.Encoding(), value) + ending))
                    return Kept::Failed;
            }
            break;
        case ProfileEdit::Kind::DeleteKey:
            if (!named) break;
            m_done = true;
            return m_writer.Truncate(start) ? Kept::No : Kept::Failed;
        case ProfileEdit::Kind::DeleteSection:
            m_done = true;
            return m_writer.Truncate(start) ? Kept::No : Kept::Failed;
    }
    if (line.kind != Kind::Blank) {
        m_inBlanks = false;
    } else if (!m_inBlanks) {
        m_inBlanks = true;
        m_blanks = start;
    }
    return Kept::Yes;
}

// A key not found goes after the section's last line that is not blank;
// a last line without a line ending gets one first.
bool Editor::EndSection(std::uint64_t at)
{
    if (m_edit.kind != ProfileEdit::Kind::SetValue || m_done) return true;
    m_done = true;
    if (m_inBlanks) at = m_blanks;
    if (at != kNone) return m_writer.Insert(at, EncodeProfileText(m_reader.Encoding(), Entry() + Eol()));
    return Put((m_lastOpen ? Eol() : "") + Entry() + Eol());
}

EditOutcome Editor::Run()
{
    bool more = m_reader.NextLine();
    if (!m_writer.Write(ProfileMark(m_reader.Encoding()))) return EditOutcome::Failed;
    if (m_section.empty()) {
        m_phase = Phase::Inside;
        m_inBlanks = true;
        m_blanks = m_writer.Size();
    }
    for (; more; more = m_reader.NextLine()) {
        std::uint64_t start = m_writer.Size();
        bool lastOpen = m_lastOpen;
        Line line;
        if (!CopyLine(line)) return EditOutcome::Failed;
        if (line.kind == Kind::Header && m_phase == Phase::Inside) {
            if (!EndSection(start)) return EditOutcome::Failed;
            m_phase = Phase::After;
        }
        if (line.kind == Kind::Header && m_phase == Phase::Before && IsNamed(line, m_section)) {
            m_phase = Phase::Inside;
        }
        if (m_phase != Phase::Inside) continue;
        switch (Keep(line, start)) {
            case Kept::Unchanged:
                return EditOutcome::Unchanged;
            case Kept::Failed:
                return EditOutcome::Failed;
            case Kept::No:
                m_lastOpen = lastOpen;
                break;
            case Kept::Yes:
                break;
        }
    }
    if (m_reader.Failed()) return EditOutcome::Failed;
    if (m_phase == Phase::Inside && !EndSection(kNone)) return EditOutcome::Failed;
    if (m_phase == Phase::Before && m_edit.kind == ProfileEdit::Kind::SetValue) {
        std::string header = FromAnsi(m_reader.Encoding(), "[" + TrimLeft(m_edit.section) + "]");
        if (!Put((m_lastOpen ? Eol() : "") + header + Eol() + Entry() + Eol())) return EditOutcome::Failed;
        m_done = true;
    }
    return m_done ? EditOutcome::Changed : EditOutcome::Unchanged;
}

}  // namespace

ProfileReader::ProfileReader(ProfileSource source) : m_source(std::move(source)) {}

// More decoded text, or the end; a failed read ends the file at once.
bool ProfileReader::Fill()
{
    if (m_ended) return false;
    m_text.erase(0, m_at);
    m_at = 0;
    char chunk[kReadChunk];
    long got = m_source(chunk, sizeof chunk);
    if (got < 0) {
        m_failed = m_ended = true;
        m_text.clear();
        return false;
    }
    if (got == 0) {
        m_decoder.Finish(m_text);
        m_ended = true;
        return true;
    }
    m_decoder.Feed(chunk, static_cast<size_t>(got), m_text);
    return true;
}

bool ProfileReader::NextLine()
{
    std::string_view rest;
    while (NextPiece(rest)) {
    }
    while (m_at == m_text.size()) {
        if (!Fill()) return false;
    }
    m_inLine = true;
    m_ending.clear();
    return true;
}

bool ProfileReader::NextPiece(std::string_view& piece)
{
    while (m_inLine) {
        size_t lineBreak = LineBreakFrom(m_text, m_at);
        if (lineBreak != m_at) {
            size_t end = lineBreak == std::string::npos ? m_text.size() : lineBreak;
            if (end > m_at) {
                piece = std::string_view(m_text).substr(m_at, end - m_at);
                m_at = end;
                return true;
            }
            if (!m_ended) {
                Fill();
                continue;
            }
            m_inLine = false;  // the last line, without an ending
            break;
        }
        // A CR at the end of the text read so far may be followed by an LF.
        if (m_text[m_at] == '\r' && m_at + 1 == m_text.size() && !m_ended) {
            Fill();
            continue;
        }
        size_t next = m_at + 1;
        if (m_text[m_at] == '\r' && next < m_text.size() && m_text[next] == '\n') ++next;
        m_ending.assign(m_text, m_at, next - m_at);
        m_at = next;
        m_inLine = false;
    }
    return false;
}

std::optional<ProfileText> ProfileValue(ProfileReader& reader, const std::string& section, const std::string& key,
                                        size_t limit)
{
    std::string wanted = Trim(key);
    Wants inside;
    inside.name = wanted.size() + 1;
    inside.value = limit;
    std::optional<ProfileText> value;
    ForSection(reader, section, inside, [&](const Line& line) {
        if (line.kind != Kind::Entry || !IsNamed(line, wanted)) return true;
        if (line.hasValue) value = line.value;
        return false;
    });
    return value;
}

std::vector<std::string> ProfileKeyNames(ProfileReader& reader, const std::string& section, size_t limit)
{
    std::vector<std::string> names;
    size_t bytes = 0;
    Wants inside;
    inside.name = limit;
    ForSection(reader, section, inside, [&](const Line& line) {
        if (line.kind != Kind::Entry || !line.hasValue || line.name.compare(0, 1, ";") == 0) return true;
        return AddName(names, bytes, line.name, limit);
    });
    return names;
}

std::vector<std::string> ProfileSectionNames(ProfileReader& reader, size_t limit)
{
    std::vector<std::string> names;
    size_t bytes = 0;
    Wants headers;
    headers.header = limit;
    headers.headersOnly = true;
    while (reader.NextLine()) {
        Line line = ScanLine(reader, headers);
        if (line.kind == Kind::Header && !line.name.empty() && !AddName(names, bytes, line.name, limit)) break;
    }
    return names;
}

EditOutcome EditProfile(ProfileReader& reader, const ProfileEdit& edit, ProfileWriter& writer)
{
    return Editor(reader, edit, writer).Run();
}

}  // namespace profile
