// Runs a list of profile-file calls through sys:: and prints one line per
// call, so that two backends can be compared line by line.
//
// usage: profile_probe CASEFILE ROOT
// ROOT is a directory the probe may fill; "$D" in a path stands for it and
// "$W" for the Windows directory. Tokens are separated by blanks: NULL (a
// null pointer), a bare word, or "quoted" text with the escapes \\ \" \r \n
// \t \0 \xHH, optionally repeated ("ab"*3) and joined by '+' ("k="+"x"*9).
// A line ending in '+' goes on on the next one. Lines starting with '#' are
// comments. Commands:
//   put PATH TEXT | rm PATH | mkdir PATH | ro PATH | rw PATH    (print nothing)
//   gpps ID SECTION KEY DEFAULT FILE [SIZE]   ID ret=N buf="bytes written"
//   wpps ID SECTION KEY VALUE FILE            ID ret=N, then ID.meaning ...
//   meaning ID FILE                           every section, key and value
//   dump ID PATH                              ID file="bytes" or file=<absent>
//   exists ID PATH                            ID exists=0|1
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sys.h"

namespace {

struct Token {
    bool null = false;
    std::string text;
    LPCSTR Get() const { return null ? nullptr : text.c_str(); }
};

std::string g_root;
std::string g_windows;

int Hex(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A quoted piece starting at line[at] == '"'; `at` ends after it.
bool ParseQuoted(const std::string& line, size_t& at, std::string& out)
{
    for (++at; at < line.size() && line[at] != '"'; ++at) {
        char c = line[at];
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++at >= line.size()) return false;
        switch (line[at]) {
            case 'r':
                out += '\r';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case '0':
                out += '\0';
                break;
            case 'x':
                if (at + 2 >= line.size() || Hex(line[at + 1]) < 0 || Hex(line[at + 2]) < 0) return false;
                out += static_cast<char>(Hex(line[at + 1]) * 16 + Hex(line[at + 2]));
                at += 2;
                break;
            default:
                out += line[at];
        }
    }
    if (at >= line.size()) return false;
    ++at;
    return true;
}

bool ParseToken(const std::string& line, size_t& at, Token& token)
{
    if (line[at] != '"') {
        size_t end = line.find_first_of(" \t", at);
        if (end == std::string::npos) end = line.size();
        token.text = line.substr(at, end - at);
        token.null = token.text == "NULL";
        at = end;
        return true;
    }
    for (;;) {
        std::string piece;
        if (line[at] != '"' || !ParseQuoted(line, at, piece)) return false;
        int repeat = 1;
        if (at < line.size() && line[at] == '*') repeat = std::atoi(line.c_str() + ++at);
        while (at < line.size() && line[at] >= '0' && line[at] <= '9') ++at;
        for (int i = 0; i < repeat; ++i) token.text += piece;
        if (at >= line.size() || line[at] != '+') return true;
        ++at;
    }
}

bool Tokenize(const std::string& line, std::vector<Token>& tokens)
{
    for (size_t at = 0; at < line.size();) {
        if (line[at] == ' ' || line[at] == '\t') {
            ++at;
            continue;
        }
        Token token;
        if (!ParseToken(line, at, token)) return false;
        tokens.push_back(token);
    }
    return true;
}

std::string Expand(const std::string& path)
{
    std::string out;
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '$' && i + 1 < path.size() && (path[i + 1] == 'D' || path[i + 1] == 'W')) {
            out += path[++i] == 'D' ? g_root : g_windows;
        } else {
            out += path[i];
        }
    }
    return out;
}

std::string Escape(const char* bytes, size_t length)
{
    std::string out = "\"";
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = bytes[i];
        char hex[8];
        if (c == '\\' || c == '"') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == 0) {
            out += "\\0";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c > 0x7E) {
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

bool ReadBytes(const std::string& path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream content;
    content << in.rdbuf();
    bytes = content.str();
    return true;
}

bool WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// The call twice, over buffers of two fillings: a byte either run changed
// was written. Bytes past `size` are watched too.
void Gpps(const std::string& id, const Token& section, const Token& key, const Token& fallback, const std::string& file,
          DWORD size)
{
    const size_t slack = 64;
    std::vector<char> first(size + slack, '\xCC');
    std::vector<char> second(size + slack, '\x33');
    DWORD ret =
        sys::GetPrivateProfileStringA(section.Get(), key.Get(), fallback.Get(), first.data(), size, file.c_str());
    sys::GetPrivateProfileStringA(section.Get(), key.Get(), fallback.Get(), second.data(), size, file.c_str());
    size_t touched = 0;
    for (size_t i = 0; i < first.size(); ++i) {
        if (first[i] != '\xCC' || second[i] != '\x33') touched = i + 1;
    }
    std::printf("%s ret=%lu buf=%s%s\n", id.c_str(), static_cast<unsigned long>(ret),
                Escape(first.data(), touched).c_str(), touched > size ? " OVERRUN" : "");
}

// Splits a NUL-separated list that ends with an empty name.
std::vector<std::string> ListOf(LPCSTR section, const std::string& file)
{
    std::vector<char> buffer(65536);
    DWORD length = sys::GetPrivateProfileStringA(section, nullptr, "", buffer.data(), static_cast<DWORD>(buffer.size()),
                                                 file.c_str());
    std::vector<std::string> names;
    for (size_t at = 0; at < length && buffer[at];) {
        names.emplace_back(&buffer[at]);
        at += names.back().size() + 1;
    }
    return names;
}

// The file as a reader sees it: sections, the implicit one first, their
// listed keys and what each key gives.
void Meaning(const std::string& id, const std::string& file)
{
    std::vector<std::string> sections = ListOf(nullptr, file);
    sections.insert(sections.begin(), "");
    std::string out;
    for (const std::string& section : sections) {
        out += "[" + section + "]";
        for (const std::string& key : ListOf(section.c_str(), file)) {
            char value[256];
            sys::GetPrivateProfileStringA(section.c_str(), key.c_str(), "<missing>", value, sizeof value, file.c_str());
            out += key + "=" + value + "|";
        }
    }
    std::printf("%s %s\n", id.c_str(), Escape(out.data(), out.size()).c_str());
}

bool Run(const std::vector<Token>& t)
{
    const std::string& op = t[0].text;
    size_t n = t.size();
    if (op == "put" && n == 3) return WriteBytes(Expand(t[1].text), t[2].text);
    if (op == "rm" && n == 2) {
        std::remove(Expand(t[1].text).c_str());
        return true;
    }
    if (op == "mkdir" && n == 2) return sys::_mkdir(Expand(t[1].text).c_str()) == 0;
    if (op == "ro" && n == 2) return sys::_chmod(Expand(t[1].text).c_str(), 0) == 0;
    if (op == "rw" && n == 2) return sys::_chmod(Expand(t[1].text).c_str(), _S_IWRITE) == 0;
    if (op == "gpps" && (n == 6 || n == 7)) {
        Gpps(t[1].text, t[2], t[3], t[4], Expand(t[5].text), n == 7 ? std::strtoul(t[6].Get(), nullptr, 10) : 256);
        return true;
    }
    if (op == "wpps" && n == 6) {
        std::string file = Expand(t[5].text);
        BOOL ret = sys::WritePrivateProfileStringA(t[2].Get(), t[3].Get(), t[4].Get(), file.c_str());
        std::printf("%s ret=%d\n", t[1].text.c_str(), ret ? 1 : 0);
        Meaning(t[1].text + ".meaning", file);
        return true;
    }
    if (op == "meaning" && n == 3) {
        Meaning(t[1].text, Expand(t[2].text));
        return true;
    }
    if (op == "dump" && n == 3) {
        std::string bytes;
        bool found = ReadBytes(Expand(t[2].text), bytes);
        std::printf("%s file=%s\n", t[1].text.c_str(), found ? Escape(bytes.data(), bytes.size()).c_str() : "<absent>");
        return true;
    }
    if (op == "exists" && n == 3) {
        std::string bytes;
        std::printf("%s exists=%d\n", t[1].text.c_str(), ReadBytes(Expand(t[2].text), bytes) ? 1 : 0);
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: profile_probe CASEFILE ROOT\n");
        return 2;
    }
    std::ifstream cases(argv[1], std::ios::binary);
    if (!cases) {
        std::fprintf(stderr, "profile_probe: cannot read %s\n", argv[1]);
        return 2;
    }
    g_root = argv[2];
    char windows[260];
    UINT length = sys::GetWindowsDirectoryA(windows, sizeof windows);
    g_windows = length < sizeof windows ? windows : "";
    int failures = 0;
    std::string line;
    for (int number = 1; std::getline(cases, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string more;
        while (!line.empty() && line.back() == '+' && std::getline(cases, more)) {
            ++number;
            if (!more.empty() && more.back() == '\r') more.pop_back();
            line += more.substr(std::min(more.find_first_not_of(" \t"), more.size()));
        }
        std::vector<Token> tokens;
        if (line.empty() || line[0] == '#') continue;
        if (!Tokenize(line, tokens) || tokens.empty() || !Run(tokens)) {
            std::fprintf(stderr, "profile_probe: line %d failed: %s\n", number, line.c_str());
            ++failures;
        }
        std::fflush(stdout);  // a crash in a call loses no earlier line
    }
    return failures ? 1 : 0;
}
