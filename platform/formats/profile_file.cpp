#include "profile_file.h"

#include <utility>

namespace profile {
namespace {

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

}  // namespace

ProfileFile::ProfileFile(ProfileText text) : m_text(std::move(text)) { Parse(); }

void ProfileFile::Parse()
{
    const std::string& body = m_text.body;
    m_lines.clear();
    m_sections.assign(1, Section{});
    for (size_t begin = 0; begin < body.size();) {
        size_t end = body.find_first_of("\r\n", begin);
        if (end == std::string::npos) end = body.size();
        size_t next = end;
        if (next < body.size()) next += body.compare(next, 2, "\r\n") == 0 ? 2 : 1;
        m_lines.push_back(ParseLine(begin, end, next));
        if (m_lines.back().kind == Kind::Header) {
            m_sections.back().last = m_lines.size() - 1;
            m_sections.push_back(Section{m_lines.back().name, m_lines.size() - 1, 0});
        }
        begin = next;
    }
    m_sections.back().last = m_lines.size();
}

ProfileFile::Line ProfileFile::ParseLine(size_t begin, size_t end, size_t next) const
{
    const std::string& body = m_text.body;
    Line line;
    line.begin = begin;
    line.end = end;
    line.next = next;
    size_t start = SkipBlanks(body, begin, end);
    if (start == end) return line;
    // Trimmed, then ended at a NUL as a C string would be.
    auto text = [&](size_t from, size_t to) {
        from = SkipBlanks(body, from, to);
        std::string part = body.substr(from, BackOverBlanks(body, from, to) - from);
        return ToAnsi(m_text.encoding, part.substr(0, part.find('\0')));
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

const ProfileFile::Section* ProfileFile::FindSection(const std::string& name) const
{
    std::string wanted = Trim(name);
    for (const Section& section : m_sections) {
        if (SameName(section.name, wanted)) return &section;
    }
    return nullptr;
}

const ProfileFile::Line* ProfileFile::FindKey(const Section& section, const std::string& name) const
{
    std::string wanted = Trim(name);
    for (size_t i = section.first; i < section.last; ++i) {
        const Line& line = m_lines[i];
        if (line.kind == Kind::Entry && SameName(line.name, wanted)) return &line;
    }
    return nullptr;
}

std::optional<std::string> ProfileFile::Value(const std::string& section, const std::string& key) const
{
    const Section* found = FindSection(section);
    const Line* line = found ? FindKey(*found, key) : nullptr;
    if (!line || !line->hasValue) return std::nullopt;
    return line->value;
}

std::vector<std::string> ProfileFile::KeyNames(const std::string& section) const
{
    std::vector<std::string> names;
    const Section* found = FindSection(section);
    if (!found) return names;
    for (size_t i = found->first; i < found->last; ++i) {
        const Line& line = m_lines[i];
        if (line.kind == Kind::Entry && line.hasValue && line.name.compare(0, 1, ";") != 0) {
            names.push_back(line.name);
        }
    }
    return names;
}

std::vector<std::string> ProfileFile::SectionNames() const
{
    std::vector<std::string> names;
    for (size_t i = 1; i < m_sections.size(); ++i) {
        if (!m_sections[i].name.empty()) names.push_back(m_sections[i].name);
    }
    return names;
}

std::string ProfileFile::LineEnding() const
{
    const std::string& body = m_text.body;
    size_t at = body.find_first_of("\r\n");
    if (at == std::string::npos || body.compare(at, 2, "\r\n") == 0) return "\r\n";
    return body.substr(at, 1);
}

void ProfileFile::Splice(size_t begin, size_t end, const std::string& replacement)
{
    m_text.body.replace(begin, end - begin, replacement);
    Parse();
}

// After the section's last line that is not blank (its header at least);
// a last line without a line ending gets one first.
void ProfileFile::InsertKey(const Section& section, const std::string& line)
{
    std::string eol = LineEnding();
    size_t at = section.last;
    while (at > section.first && m_lines[at - 1].kind == Kind::Blank) --at;
    if (at == 0) {
        Splice(0, 0, line + eol);
        return;
    }
    const Line& previous = m_lines[at - 1];
    std::string text = previous.next == previous.end ? eol + line + eol : line + eol;
    Splice(previous.next, previous.next, text);
}

bool ProfileFile::SetValue(const std::string& section, const std::string& key, const std::string& value)
{
    std::string written = FromAnsi(m_text.encoding, TrimLeft(value));
    const Section* found = FindSection(section);
    if (!found) {
        std::string eol = LineEnding();
        const std::string& body = m_text.body;
        bool open = !body.empty() && body.back() != '\n' && body.back() != '\r';
        std::string header = FromAnsi(m_text.encoding, "[" + TrimLeft(section) + "]");
        Splice(body.size(), body.size(),
               (open ? eol : "") + header + eol + FromAnsi(m_text.encoding, TrimLeft(key)) + "=" + written + eol);
        return true;
    }
    const Line* line = FindKey(*found, key);
    if (!line) {
        InsertKey(*found, FromAnsi(m_text.encoding, TrimLeft(key)) + "=" + written);
        return true;
    }
    if (line->hasValue && line->value == TrimLeft(value)) return false;
    if (line->hasValue) {
        Splice(line->valueBegin, line->end, written);
    } else {
        Splice(line->nameEnd, line->end, "=" + written);
    }
    return true;
}

bool ProfileFile::DeleteKey(const std::string& section, const std::string& key)
{
    const Section* found = FindSection(section);
    const Line* line = found ? FindKey(*found, key) : nullptr;
    if (!line) return false;
    Splice(line->begin, line->next, "");
    return true;
}

bool ProfileFile::DeleteSection(const std::string& section)
{
    const Section* found = FindSection(section);
    if (!found || found->first == found->last) return false;
    size_t end = found->last < m_lines.size() ? m_lines[found->last].begin : m_text.body.size();
    Splice(m_lines[found->first].begin, end, "");
    return true;
}

}  // namespace profile
