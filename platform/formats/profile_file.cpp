#include "profile_file.h"

#include <utility>

namespace profile {
namespace {

const size_t kReadChunk = 65536;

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

// Where a line's text ends and its line ending begins.
size_t ContentEnd(const std::string& line)
{
    size_t end = LineBreakFrom(line, 0);
    return end == std::string::npos ? line.size() : end;
}

enum class Kind { Blank, Header, Entry };

// One line; offsets are the line's own.
struct Line {
    Kind kind = Kind::Blank;
    size_t end = 0;    // before the line ending
    std::string name;  // section or key name, code page 1252
    bool hasValue = false;
    std::string value;
    size_t nameEnd = 0;     // entries: after the trimmed name
    size_t valueBegin = 0;  // entries with '=': where the value is written
};

Line ParseLine(ProfileEncoding encoding, const std::string& body)
{
    Line line;
    size_t end = ContentEnd(body);
    line.end = end;
    size_t start = SkipBlanks(body, 0, end);
    if (start == end) return line;
    // Trimmed, then ended at a NUL as a C string would be.
    auto text = [&](size_t from, size_t to) {
        from = SkipBlanks(body, from, to);
        std::string part = body.substr(from, BackOverBlanks(body, from, to) - from);
        return ToAnsi(encoding, part.substr(0, part.find('\0')));
    };
    if (body[start] == '[') {
        size_t close = body.rfind(']', end - 1);
        if (close != std::string::npos && close > start) {
            line.kind = Kind::Header;
            line.name = text(start + 1, close);
            return line;
        }
    }
    line.kind = Kind::Entry;
    size_t equals = body.find('=', start);
    if (equals >= end) equals = end;
    line.name = text(start, equals);
    line.nameEnd = BackOverBlanks(body, start, equals);
    if (equals == end) return line;
    line.hasValue = true;
    line.value = text(equals + 1, end);
    line.valueBegin = line.value.empty() ? equals + 1 : SkipBlanks(body, equals + 1, end);
    return line;
}

// Only a line that starts with '[' may be a header; the others need no
// parsing outside the section a lookup or an edit is after.
bool MayBeHeader(const std::string& text)
{
    size_t start = SkipBlanks(text, 0, text.size());
    return start < text.size() && text[start] == '[';
}

// Calls visit with each line of the first section named `section` but its
// header, until visit returns false or the section ends.
template <class Visit>
void ForSection(ProfileReader& reader, const std::string& section, Visit visit)
{
    std::string wanted = Trim(section);
    bool inside = wanted.empty();  // the lines before the first header
    std::string text;
    while (reader.Next(text)) {
        if (!inside && !MayBeHeader(text)) continue;
        Line line = ParseLine(reader.Encoding(), text);
        if (line.kind == Kind::Header) {
            if (inside) return;
            inside = SameName(line.name, wanted);
        } else if (inside && !visit(line)) {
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
    }

    EditOutcome Run();

private:
    enum class Phase { Before, Inside, After };

    bool Put(const std::string& text);
    // Lines of the edited section; false when the line goes.
    bool Keep(const Line& line, std::string& text, bool& unchanged);
    bool EndSection();
    std::string Entry() const
    {
        ProfileEncoding encoding = m_reader.Encoding();
        return FromAnsi(encoding, TrimLeft(m_edit.key)) + "=" + FromAnsi(encoding, TrimLeft(m_edit.value));
    }

    ProfileReader& m_reader;
    const ProfileEdit& m_edit;
    ProfileWriter& m_writer;
    std::string m_section;
    std::string m_key;
    Phase m_phase = Phase::Before;
    bool m_done = false;
    std::string m_eol;          // the file's first line ending
    bool m_lastOpen = false;    // the text so far ends without a line ending
    bool m_inBlanks = false;    // the section's lines end in blank ones,
    std::uint64_t m_blanks = 0;  // which begin here in the output
};

bool Editor::Put(const std::string& text)
{
    if (text.empty()) return true;
    char last = text.back();
    m_lastOpen = last != '\n' && last != '\r';
    return m_writer.Write(EncodeProfileText(m_reader.Encoding(), text));
}

bool Editor::Keep(const Line& line, std::string& text, bool& unchanged)
{
    bool named = line.kind == Kind::Entry && !m_done && SameName(line.name, m_key);
    switch (m_edit.kind) {
        case ProfileEdit::Kind::SetValue:
            if (named) {
                if (line.hasValue && line.value == TrimLeft(m_edit.value)) unchanged = true;
                std::string written = FromAnsi(m_reader.Encoding(), TrimLeft(m_edit.value));
                size_t cut = line.hasValue ? line.valueBegin : line.nameEnd;
                text = text.substr(0, cut) + (line.hasValue ? "" : "=") + written + text.substr(line.end);
                m_done = true;
            }
            break;
        case ProfileEdit::Kind::DeleteKey:
            if (named) return !(m_done = true);
            break;
        case ProfileEdit::Kind::DeleteSection:
            return !(m_done = true);
    }
    if (line.kind != Kind::Blank) {
        m_inBlanks = false;
    } else if (!m_inBlanks) {
        m_inBlanks = true;
        m_blanks = m_writer.Size();
    }
    return true;
}

// A key not found goes after the section's last line that is not blank;
// a last line without a line ending gets one first.
bool Editor::EndSection()
{
    if (m_edit.kind != ProfileEdit::Kind::SetValue || m_done) return true;
    m_done = true;
    std::string eol = m_eol.empty() ? "\r\n" : m_eol;
    if (m_inBlanks) return m_writer.Insert(m_blanks, EncodeProfileText(m_reader.Encoding(), Entry() + eol));
    return Put((m_lastOpen ? eol : "") + Entry() + eol);
}

EditOutcome Editor::Run()
{
    std::string text;
    bool more = m_reader.Next(text);
    if (!m_writer.Write(ProfileMark(m_reader.Encoding()))) return EditOutcome::Failed;
    if (m_section.empty()) {
        m_phase = Phase::Inside;
        m_inBlanks = true;
        m_blanks = m_writer.Size();
    }
    for (; more; more = m_reader.Next(text)) {
        if (m_eol.empty() && ContentEnd(text) < text.size()) m_eol = text.substr(ContentEnd(text));
        if (m_phase != Phase::Inside && !MayBeHeader(text)) {
            if (!Put(text)) return EditOutcome::Failed;
            continue;
        }
        Line line = ParseLine(m_reader.Encoding(), text);
        if (line.kind == Kind::Header && m_phase == Phase::Inside) {
            if (!EndSection()) return EditOutcome::Failed;
            m_phase = Phase::After;
        }
        if (line.kind == Kind::Header && m_phase == Phase::Before && SameName(line.name, m_section)) {
            m_phase = Phase::Inside;
        }
        bool unchanged = false;
        bool kept = m_phase != Phase::Inside || Keep(line, text, unchanged);
        if (unchanged) return EditOutcome::Unchanged;
        if (kept && !Put(text)) return EditOutcome::Failed;
    }
    if (m_reader.Failed()) return EditOutcome::Failed;
    if (m_phase == Phase::Inside && !EndSection()) return EditOutcome::Failed;
    if (m_phase == Phase::Before && m_edit.kind == ProfileEdit::Kind::SetValue) {
        std::string eol = m_eol.empty() ? "\r\n" : m_eol;
        std::string header = FromAnsi(m_reader.Encoding(), "[" + TrimLeft(m_edit.section) + "]");
        if (!Put((m_lastOpen ? eol : "") + header + eol + Entry() + eol)) return EditOutcome::Failed;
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

bool ProfileReader::Next(std::string& line)
{
    for (;;) {
        size_t lineBreak = LineBreakFrom(m_text, m_at);
        // A CR at the end of the text read so far may be followed by an LF.
        bool waitForLf = lineBreak != std::string::npos && lineBreak + 1 == m_text.size() &&
                         m_text[lineBreak] == '\r' && !m_ended;
        if (lineBreak != std::string::npos && !waitForLf) {
            size_t next = lineBreak + 1;
            if (m_text[lineBreak] == '\r' && next < m_text.size() && m_text[next] == '\n') ++next;
            line.assign(m_text, m_at, next - m_at);
            m_at = next;
            return true;
        }
        if (m_ended) {
            if (m_at == m_text.size()) return false;
            line.assign(m_text, m_at, std::string::npos);
            m_at = m_text.size();
            return true;
        }
        Fill();
    }
}

std::optional<std::string> ProfileValue(ProfileReader& reader, const std::string& section, const std::string& key)
{
    std::string wanted = Trim(key);
    std::optional<std::string> value;
    ForSection(reader, section, [&](const Line& line) {
        if (line.kind != Kind::Entry || !SameName(line.name, wanted)) return true;
        if (line.hasValue) value = line.value;
        return false;
    });
    return value;
}

std::vector<std::string> ProfileKeyNames(ProfileReader& reader, const std::string& section, size_t limit)
{
    std::vector<std::string> names;
    size_t bytes = 0;
    ForSection(reader, section, [&](const Line& line) {
        if (line.kind != Kind::Entry || !line.hasValue || line.name.compare(0, 1, ";") == 0) return true;
        return AddName(names, bytes, line.name, limit);
    });
    return names;
}

std::vector<std::string> ProfileSectionNames(ProfileReader& reader, size_t limit)
{
    std::vector<std::string> names;
    size_t bytes = 0;
    std::string text;
    while (reader.Next(text)) {
        if (!MayBeHeader(text)) continue;
        Line line = ParseLine(reader.Encoding(), text);
        if (line.kind == Kind::Header && !line.name.empty() && !AddName(names, bytes, line.name, limit)) break;
    }
    return names;
}

EditOutcome EditProfile(ProfileReader& reader, const ProfileEdit& edit, ProfileWriter& writer)
{
    return Editor(reader, edit, writer).Run();
}

}  // namespace profile
