// The one-thread peer of the Windows build under Wine: copies a tree file by
// file with CopyFileA, or with /lz through LZOpenFileA and LZCopy under each
// compressed file's expanded name, creating directories as it goes. With
// /staged each copy writes a temporary name in the target's directory, which
// MoveFileExA then puts in the file's place, as the program replaces files:
// the cost of that staging alone.
//
// usage: copy_loop [/lz] [/staged] SOURCE TARGET
#include <windows.h>
#include <lzexpand.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool g_expand = false;
bool g_staged = false;

bool Expand(std::string path, std::string target)
{
    OFSTRUCT sourceInfo, targetInfo;
    INT from = LZOpenFileA(&path[0], &sourceInfo, OF_READ);
    INT to = LZOpenFileA(&target[0], &targetInfo, OF_CREATE | OF_READWRITE);
    LONG copied = from >= 0 && to >= 0 ? LZCopy(from, to) : -1;
    if (from >= 0) LZClose(from);
    if (to >= 0) LZClose(to);
    return copied >= 0;
}

bool CopyOne(const std::string& source, const std::string& targetDir, const char* name)
{
    std::string target = targetDir + "\\" + name;
    std::string staged = targetDir + "\\.wdk~";
    if (!g_expand) {
        if (!g_staged) return CopyFileA(source.c_str(), target.c_str(), FALSE) != 0;
        return CopyFileA(source.c_str(), staged.c_str(), FALSE) &&
               MoveFileExA(staged.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
    char expanded[MAX_PATH];
    std::strcpy(expanded, name);
    std::string path = source;
    GetExpandedNameA(&path[0], expanded);
    // GetExpandedNameA may answer with a full path: keep its last part.
    const char* last = std::strrchr(expanded, '\\');
    target = targetDir + "\\" + (last ? last + 1 : expanded);
    if (!g_staged) return Expand(path, target);
    return Expand(path, staged) && MoveFileExA(staged.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
}

bool CopyTree(const std::string& source, const std::string& target)
{
    CreateDirectoryA(target.c_str(), nullptr);
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA((source + "\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return true;
    bool ok = true;
    do {
        if (entry.cFileName[0] == '.') continue;
        std::string path = source + "\\" + entry.cFileName;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            ok = CopyTree(path, target + "\\" + entry.cFileName);
        else
            ok = CopyOne(path, target, entry.cFileName);
    } while (ok && FindNextFileA(find, &entry));
    FindClose(find);
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    int first = 1;
    for (; first < argc && argv[first][0] == '/'; ++first) {
        if (std::strcmp(argv[first], "/lz") == 0)
            g_expand = true;
        else if (std::strcmp(argv[first], "/staged") == 0)
            g_staged = true;
        else
            break;
    }
    if (argc - first != 2) {
        std::fprintf(stderr, "usage: copy_loop [/lz] [/staged] SOURCE TARGET\n");
        return 2;
    }
    return CopyTree(argv[first], argv[first + 1]) ? 0 : 1;
}
