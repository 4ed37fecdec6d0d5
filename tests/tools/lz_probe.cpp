// Runs LZ cases through sys:: (or, with --real in the Windows build, through
// LZ32 itself) and prints one line per case, for the differential test.
//
// usage: lz_probe [--real] CASEFILE    (paths are relative to the current directory)
// Case lines, fields separated by tabs:
//   open ID PATH read|create   -> ID open=ok|err(N) [nerr=N] path=NAME [after=size:N|dir|absent]
//   copy ID SRC DST            -> ID src=... dst=... ret=N [len=N hash=H mtime=same|differs]
//   name ID PATH               -> ID ret=N out="..."|<untouched>
// NAME is the last component of OFSTRUCT.szPathName. DST "@FULL" is the
// full-disk device.
#ifdef _WIN32
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <lzexpand.h>
#endif

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sys.h"

namespace {

struct Api {
    INT (*open)(LPSTR, LPOFSTRUCT, WORD);
    LONG (*copy)(INT, INT);
    void (*close)(INT);
    INT (*expandedName)(LPSTR, LPSTR);
};

const Api kOurs = {sys::LZOpenFileA, sys::LZCopy, sys::LZClose, sys::GetExpandedNameA};
#ifdef _WIN32
const Api kReal = {::LZOpenFileA, ::LZCopy, ::LZClose, ::GetExpandedNameA};
const char* const kFullDevice = "Z:\\dev\\full";
#else
const char* const kFullDevice = "/dev/full";
#endif

// A path the C runtime of this build takes.
std::string LocalPath(const std::string& path)
{
    std::string local = path;
#ifndef _WIN32
    for (char& ch : local)
        if (ch == '\\') ch = '/';
#endif
    return local;
}

std::string Quoted(const std::string& text)
{
    std::string out = "\"";
    char hex[8];
    for (unsigned char ch : text) {
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += static_cast<char>(ch);
        } else if (ch >= 0x20 && ch < 0x7F) {
            out += static_cast<char>(ch);
        } else {
            std::snprintf(hex, sizeof hex, "\\x%02X", ch);
            out += hex;
        }
    }
    return out + "\"";
}

std::string LastComponent(const char* path)
{
    std::string text = path;
    std::size_t slash = text.find_last_of("\\/");
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

std::string Handle(INT handle) { return handle >= 0 ? "ok" : "err(" + std::to_string(handle) + ")"; }

bool ReadWhole(const std::string& path, std::string* content)
{
    std::ifstream in(LocalPath(path), std::ios::binary);
    if (!in) return false;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    *content = bytes.str();
    return true;
}

std::string Fnv1a(const std::string& bytes)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char ch : bytes) hash = (hash ^ ch) * 1099511628211ull;
    char text[20];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

long long ModificationTime(const std::string& path)
{
    struct stat info;
    return stat(LocalPath(path).c_str(), &info) == 0 ? static_cast<long long>(info.st_mtime) : -1;
}

// absent, dir or size:N
std::string State(const std::string& path)
{
    struct stat info;
    if (stat(LocalPath(path).c_str(), &info) != 0) return "absent";
    if (S_ISDIR(info.st_mode)) return "dir";
    std::string content;
    return ReadWhole(path, &content) ? "size:" + std::to_string(content.size()) : "unreadable";
}

std::string OpenCase(const Api& api, const std::string& path, const std::string& mode)
{
    OFSTRUCT info;
    std::memset(&info, 0, sizeof info);
    std::string name = path;
    bool create = mode == "create";
    INT handle = api.open(&name[0], &info, create ? OF_CREATE | OF_READWRITE : OF_READ);
    std::string line = "open=" + Handle(handle);
    if (handle < 0) line += " nerr=" + std::to_string(info.nErrCode);
    line += " path=" + Quoted(LastComponent(info.szPathName));
    if (handle >= 0) api.close(handle);
    if (create) line += " after=" + State(path);
    return line;
}

std::string CopyCase(const Api& api, const std::string& source, const std::string& target)
{
    OFSTRUCT sourceInfo;
    OFSTRUCT targetInfo;
    std::memset(&sourceInfo, 0, sizeof sourceInfo);
    std::memset(&targetInfo, 0, sizeof targetInfo);
    std::string from = source;
    std::string to = target == "@FULL" ? kFullDevice : target;
    INT sourceHandle = api.open(&from[0], &sourceInfo, OF_READ);
    std::string line = "src=" + Handle(sourceHandle);
    if (sourceHandle < 0) return line + " nerr=" + std::to_string(sourceInfo.nErrCode);
    std::string opened = sourceInfo.szPathName;
    INT targetHandle = api.open(&to[0], &targetInfo, OF_CREATE | OF_READWRITE);
    line += " dst=" + Handle(targetHandle) + " dstpath=" + Quoted(LastComponent(targetInfo.szPathName));
    if (targetHandle < 0) {
        api.close(sourceHandle);
        return line + " nerr=" + std::to_string(targetInfo.nErrCode);
    }
    LONG result = api.copy(sourceHandle, targetHandle);
    api.close(sourceHandle);
    api.close(targetHandle);
    line += " ret=" + std::to_string(result);
    std::string content;
    if (target != "@FULL" && ReadWhole(target, &content)) {
        line += " len=" + std::to_string(content.size()) + " hash=" + Fnv1a(content);
        if (result >= 0)
            line += ModificationTime(opened) == ModificationTime(target) ? " mtime=same" : " mtime=differs";
    }
    return line;
}

std::string NameCase(const Api& api, const std::string& path)
{
    char out[300];
    std::memset(out, '#', sizeof out);
    std::string name = path;
    INT result = api.expandedName(&name[0], out);
    std::string line = "ret=" + std::to_string(result);
    if (out[0] == '#') return line + " out=<untouched>";
    if (out[256] != '#') line += " overrun";
    return line + " out=" + Quoted(std::string(out, strnlen(out, 256)));
}

std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

std::string RunCase(const Api& api, const std::vector<std::string>& f)
{
    if (f[0] == "open" && f.size() == 4) return OpenCase(api, f[2], f[3]);
    if (f[0] == "copy" && f.size() == 4) return CopyCase(api, f[2], f[3]);
    if (f[0] == "name" && f.size() == 3) return NameCase(api, f[2]);
    return "bad-case";
}

}  // namespace

int main(int argc, char** argv)
{
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    const Api* api = &kOurs;
    int first = 1;
    if (argc > 1 && std::string(argv[1]) == "--real") {
#ifdef _WIN32
        api = &kReal;
        first = 2;
#else
        std::cerr << "--real needs the Windows build\n";
        return 2;
#endif
    }
    if (argc != first + 1) {
        std::cerr << "usage: lz_probe [--real] CASEFILE\n";
        return 2;
    }
    std::ifstream cases(argv[first], std::ios::binary);
    if (!cases) {
        std::cerr << "cannot read " << argv[first] << "\n";
        return 2;
    }
    std::string line;
    while (std::getline(cases, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields = Fields(line);
        if (fields.size() < 2) continue;
        std::cout << fields[1] << ' ' << RunCase(*api, fields) << '\n';
    }
    return 0;
}
