// Runs LZ cases through sys:: and stage:: (or, with --real in the Windows
// build, through LZ32 itself) and prints one line per case, for the
// differential test.
// A copy goes the way the engine takes for one file: its target staged,
// given a second chance when refused (its read-only attribute cleared),
// filled, then committed. LZ32 stages nothing: --real opens its target in
// place with OF_CREATE, and its commit does nothing.
//
// usage: lz_probe [--real] CASEFILE    (paths are relative to the current directory)
// Case lines, fields separated by tabs:
//   open ID PATH read         -> ID open=ok|err(N) [nerr=N] path=NAME
//   open ID PATH stage        -> the same, closed without a commit, then after=size:N|dir|absent [left=...]
//   copy ID SRC DST [HOOK]    -> ID src=... [same] dst=... [nerr=N chmod=N [dst2=...]] [ret=N commit=ok|refused]
//                                   [len=N hash=H [mtime=same|differs] ro=yes|no | target=dir|absent] [left=...]
//   ahead ID SRC DST [HOOK]   -> ID ahead=made|refused|failed|refused-at-commit, then as copy: made ahead
//                                   on a thread of its own and committed on this one, else copied as above
//   name ID PATH              -> ID ret=N out="..."|<untouched>
// NAME is the last component of OFSTRUCT.szPathName; left= lists what the
// case added to the target's directory beside the target. DST "@FULL" is
// the full-disk device, "@NULL" the null device. HOOK dir-before-commit
// puts a directory at the target between the copy and its commit.
#ifdef _WIN32
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <lzexpand.h>
#endif

#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/stage.h"
#include "platform/sys.h"

namespace {

struct Api {
    INT (*open)(LPSTR, LPOFSTRUCT, WORD);
    LONG (*copy)(INT, INT);
    void (*close)(INT);
    INT (*expandedName)(LPSTR, LPSTR);
    // A copy's target, opened for its open source: staged, put in place by
    // commit.
    INT (*openStaged)(INT, LPSTR, LPOFSTRUCT, const stage::HeldLook&);
    INT (*openAhead)(INT, LPSTR, LPOFSTRUCT);  // null where no copies are made ahead
    BOOL (*commit)(INT);
    BOOL (*isSourceFile)(INT, LPCSTR, stage::HeldLook*);
    int (*chmod)(const char*, int);
};

const Api kOurs = {sys::LZOpenFileA, sys::LZCopy,    sys::LZClose,       sys::GetExpandedNameA, stage::Open,
                   stage::OpenAhead, stage::Commit, stage::IsSourceFile, sys::_chmod};
#ifdef _WIN32
// LZ32 stages nothing: its target is opened in place with OF_CREATE, and
// there is nothing to commit.
INT RealOpenTarget(INT, LPSTR fileName, LPOFSTRUCT openInfo, const stage::HeldLook&)
{
    return ::LZOpenFileA(fileName, openInfo, OF_CREATE | OF_READWRITE);
}
BOOL RealCommit(INT) { return TRUE; }
BOOL RealIsSourceFile(INT, LPCSTR, stage::HeldLook*) { return FALSE; }
const Api kReal = {::LZOpenFileA,   ::LZCopy,   ::LZClose,      ::GetExpandedNameA, RealOpenTarget,
                   nullptr,         RealCommit, RealIsSourceFile, ::_chmod};
const char* const kFullDevice = "Z:\\dev\\full";
const char* const kNullDevice = "Z:\\dev\\null";
#else
const char* const kFullDevice = "/dev/full";
const char* const kNullDevice = "/dev/null";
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

std::string DirectoryOf(const std::string& path)
{
    std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::set<std::string> Entries(const std::string& directory)
{
    std::set<std::string> names;
    if (DIR* dir = opendir(LocalPath(directory).c_str())) {
        while (dirent* entry = readdir(dir)) names.insert(entry->d_name);
        closedir(dir);
    }
    return names;
}

// The entries of a directory that a case added, other than its target: a
// staged file left behind, a twin LZ32 wrote.
class LeftBehind {
public:
    LeftBehind() = default;  // looks at nothing
    explicit LeftBehind(const std::string& target)
        : directory_(DirectoryOf(target)), name_(LastComponent(target.c_str())), before_(Entries(directory_))
    {
    }
    std::string Field() const
    {
        if (directory_.empty()) return "";
        std::string left;
        for (const std::string& name : Entries(directory_))
            if (name != name_ && before_.count(name) == 0) left += (left.empty() ? "" : ",") + Quoted(name);
        return left.empty() ? "" : " left=" + left;
    }

private:
    std::string directory_;
    std::string name_;
    std::set<std::string> before_;
};

// A staged open closed without a commit: the target must be as it was.
std::string OpenCase(const Api& api, const std::string& path, const std::string& mode)
{
    OFSTRUCT info;
    std::memset(&info, 0, sizeof info);
    std::string name = path;
    bool stage = mode == "stage";
    LeftBehind left(path);
    INT handle = stage ? api.openStaged(-1, &name[0], &info, nullptr) : api.open(&name[0], &info, OF_READ);
    std::string line = "open=" + Handle(handle);
    if (handle < 0) line += " nerr=" + std::to_string(info.nErrCode);
    line += " path=" + Quoted(LastComponent(info.szPathName));
    if (handle >= 0) api.close(handle);
    if (stage) line += " after=" + State(path) + left.Field();
    return line;
}

// What is done to the target between the copy and its commit.
enum class Hook { none, directoryBeforeCommit };

void RunHook(Hook hook, const std::string& target)
{
    if (hook != Hook::directoryBeforeCommit) return;
    std::remove(LocalPath(target).c_str());
#ifdef _WIN32
    CreateDirectoryA(target.c_str(), nullptr);
#else
    mkdir(LocalPath(target).c_str(), 0755);
#endif
}

struct Target {
    std::string path;
    bool device;
};

// The target's staged open as the engine makes it, with what the same-file
// test learnt of it: a refused one has its read-only attribute cleared and
// is opened once more, looked at anew.
INT OpenForCopy(const Api& api, INT source, const Target& target, const stage::HeldLook& look, std::string* line)
{
    OFSTRUCT info;
    std::memset(&info, 0, sizeof info);
    std::string to = target.path;
    INT handle = api.openStaged(source, &to[0], &info, look);
    *line += " dst=" + Handle(handle) + " dstpath=" + Quoted(LastComponent(info.szPathName));
    if (handle >= 0) return handle;
    *line += " nerr=" + std::to_string(info.nErrCode);
    int changed = api.chmod(to.c_str(), _S_IWRITE);
    *line += " chmod=" + std::to_string(changed);
    if (changed != 0) return handle;
    std::memset(&info, 0, sizeof info);
    handle = api.openStaged(source, &to[0], &info, nullptr);
    *line += " dst2=" + Handle(handle);
    if (handle < 0) *line += " nerr=" + std::to_string(info.nErrCode);
    return handle;
}

// The file at the target once the case is over.
std::string Outcome(const Target& target, const std::string& source, bool committed)
{
    if (target.device) return "";
    struct stat info;
    if (stat(LocalPath(target.path).c_str(), &info) != 0) return " target=absent";
    if (S_ISDIR(info.st_mode)) return " target=dir";
    std::string content;
    if (!ReadWhole(target.path, &content)) return " target=unreadable";
    std::string line = " len=" + std::to_string(content.size()) + " hash=" + Fnv1a(content);
    if (committed)
        line += ModificationTime(source) == ModificationTime(target.path) ? " mtime=same" : " mtime=differs";
    return line + ((info.st_mode & S_IWUSR) ? " ro=no" : " ro=yes");
}

Target TargetOf(const std::string& given)
{
    if (given == "@FULL") return {kFullDevice, true};
    if (given == "@NULL") return {kNullDevice, true};
    return {given, false};
}

// A source as a tree copy opens it: a name ending in '_' asked for its
// expanded name first (the open may take over what that call opened).
INT OpenSource(const Api& api, const std::string& source, LPOFSTRUCT info)
{
    std::string from = source;
    if (!from.empty() && from.back() == '_') {
        char expanded[300];
        api.expandedName(&from[0], expanded);
    }
    std::memset(info, 0, sizeof *info);
    return api.open(&from[0], info, OF_READ);
}

// One file as the engine copies it on its own thread: the source, the
// same-file test, the staged target, the copy and the commit.
std::string CopyOne(const Api& api, const std::string& source, const Target& target, Hook hook)
{
    OFSTRUCT sourceInfo;
    INT sourceHandle = OpenSource(api, source, &sourceInfo);
    std::string line = "src=" + Handle(sourceHandle);
    if (sourceHandle < 0) return line + " nerr=" + std::to_string(sourceInfo.nErrCode);
    std::string opened = sourceInfo.szPathName;
    stage::HeldLook look;
    if (api.isSourceFile(sourceHandle, target.path.c_str(), &look)) {
        api.close(sourceHandle);
        return line + " same";
    }
    INT targetHandle = OpenForCopy(api, sourceHandle, target, look, &line);
    if (targetHandle < 0) {
        api.close(sourceHandle);
        return line + Outcome(target, opened, false);
    }
    LONG result = api.copy(sourceHandle, targetHandle);
    api.close(sourceHandle);
    line += " ret=" + std::to_string(result);
    bool committed = false;
    if (result >= 0) {
        RunHook(hook, target.path);
        committed = api.commit(targetHandle) != FALSE;
        line += committed ? " commit=ok" : " commit=refused";
    }
    api.close(targetHandle);
    return line + Outcome(target, opened, committed);
}

// What a copy case added beside its target; nothing is looked at beside a
// device.
LeftBehind LeftBehindOf(const Target& target) { return target.device ? LeftBehind() : LeftBehind(target.path); }

std::string CopyCase(const Api& api, const std::string& source, const std::string& given, Hook hook)
{
    Target target = TargetOf(given);
    LeftBehind left = LeftBehindOf(target);
    std::string line = CopyOne(api, source, target, hook);
    return line + left.Field();
}

// A copy made ahead as a helper makes it, on a thread of its own, and
// committed on this one; where none is made or its commit refuses, the
// file is copied as on the engine's own thread. "ahead=" tells which.
std::string AheadCase(const Api& api, const std::string& source, const std::string& given, Hook hook)
{
    Target target = TargetOf(given);
    LeftBehind left = LeftBehindOf(target);
    INT made = -1;
    LONG result = -1;
    std::string opened;
    std::string line;  // what the helper did, as a copy tells it
    if (api.openAhead) {
        std::thread helper([&] {
            OFSTRUCT info;
            INT sourceHandle = OpenSource(api, source, &info);
            if (sourceHandle < 0) return;
            opened = info.szPathName;
            std::string to = target.path;
            std::memset(&info, 0, sizeof info);
            made = api.openAhead(sourceHandle, &to[0], &info);
            if (made >= 0) result = api.copy(sourceHandle, made);
            api.close(sourceHandle);
            line = "src=ok dst=ok dstpath=" + Quoted(LastComponent(info.szPathName)) + " ret=" + std::to_string(result);
        });
        helper.join();
    }
    if (made >= 0 && result >= 0) {
        RunHook(hook, target.path);
        hook = Hook::none;
        if (api.commit(made)) {
            api.close(made);
            line = "ahead=made " + line + " commit=ok" + Outcome(target, opened, true);
            return line + left.Field();
        }
        line = "ahead=refused-at-commit ";
    } else {
        line = "ahead=" + std::string(made >= 0 ? "failed " : "refused ");
    }
    if (made >= 0) api.close(made);
    line += CopyOne(api, source, target, hook);
    return line + left.Field();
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
    Hook hook = f.size() == 5 && f[4] == "dir-before-commit" ? Hook::directoryBeforeCommit : Hook::none;
    bool copy = f.size() == 4 || (f.size() == 5 && hook != Hook::none);
    if (f[0] == "copy" && copy) return CopyCase(api, f[2], f[3], hook);
    if (f[0] == "ahead" && copy) return AheadCase(api, f[2], f[3], hook);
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
