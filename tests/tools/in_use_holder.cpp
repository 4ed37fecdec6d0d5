// Holds a file in use, for the tests of files in use under Wine.
//
//   in_use_holder MODE PATH READY SECONDS
//
// MODE hold-r, hold-rw, hold-rwd: PATH open for reading, shared for reading,
//      also for writing, also for deletion;
//      load: PATH loaded as a library (as an image, without running it);
//      run: nothing more than running, from this program's own image (the
//      tests copy it to the target executable and start it there).
// READY is created once the file is held; the holder lets go when READY is
// deleted or SECONDS have passed. Exit status 0, 2 when PATH cannot be held.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool Hold(const char* mode, const char* path)
{
    DWORD share = 0;
    if (std::strcmp(mode, "hold-r") == 0) share = FILE_SHARE_READ;
    if (std::strcmp(mode, "hold-rw") == 0) share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    if (std::strcmp(mode, "hold-rwd") == 0) share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    if (share != 0)
        return CreateFileA(path, GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr) != INVALID_HANDLE_VALUE;
    if (std::strcmp(mode, "load") == 0) return LoadLibraryExA(path, nullptr, DONT_RESOLVE_DLL_REFERENCES) != nullptr;
    return std::strcmp(mode, "run") == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: in_use_holder MODE PATH READY SECONDS\n");
        return 2;
    }
    if (!Hold(argv[1], argv[2])) {
        std::fprintf(stderr, "in_use_holder: cannot hold %s (error %lu)\n", argv[2], GetLastError());
        return 2;
    }
    HANDLE ready = CreateFileA(argv[3], GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                               0, nullptr);
    if (ready == INVALID_HANDLE_VALUE) return 2;
    CloseHandle(ready);
    ULONGLONG end = GetTickCount64() + std::strtoul(argv[4], nullptr, 10) * 1000ull;
    while (GetTickCount64() < end && GetFileAttributesA(argv[3]) != INVALID_FILE_ATTRIBUTES) Sleep(20);
    return 0;
}
