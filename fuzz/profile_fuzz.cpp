// libFuzzer target: any bytes as a profile file, read with several names
// and buffer sizes, then written to.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/sys.h"

// Writes the input to a file, reads it back through the profile reader for each pairing of
// section, key and buffer limit, then edits it and reads once more. Only an oversized count traps
// here.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The process id keeps fuzzers running in parallel off each other's file.
    static const std::string path = "/dev/shm/wendrake-fuzz-" + std::to_string(getpid()) + ".ini";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    char buffer[256];
    const char* sections[] = {"a", "Terminator1", "", " A ", nullptr};
    const char* keys[] = {"k", "K", "", nullptr};
    for (const char* section : sections)
        for (const char* key : keys)
            for (DWORD limit : {0u, 1u, 2u, 3u, 7u, 256u}) {
                std::memset(buffer, 0xCC, sizeof buffer);
                DWORD count = sys::GetPrivateProfileStringA(section, key, "NONE", buffer, limit, path.c_str());
                // A limit of 0 is exempt, since no count is below it; a limit of 1 allows only 0.
                if (limit > 0 && count >= limit) __builtin_trap();
            }
    sys::WritePrivateProfileStringA("a", "k", "v", path.c_str());
    sys::WritePrivateProfileStringA("Terminator2", "new", "x", path.c_str());
    sys::WritePrivateProfileStringA("a", nullptr, nullptr, path.c_str());
    sys::GetPrivateProfileStringA("a", "k", "", buffer, sizeof buffer, path.c_str());
    return 0;
}
