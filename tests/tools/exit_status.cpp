// Runs a program and prints its whole exit status, which Wine cuts to its
// low 8 bits when it hands it to the POSIX side (3010 arrives as 194).
//
//   exit_status PROGRAM [ARGS...]
//
// The rest of the command line is the program's, as it stands. Prints the
// status on a line of its own; exit status 0, 2 when the program cannot be
// started.
#include <windows.h>

#include <cstdio>

namespace {

// The command line after its first token.
char* RestOfCommandLine()
{
    char* line = GetCommandLineA();
    bool quoted = false;
    for (; *line && (quoted || (*line != ' ' && *line != '\t')); ++line)
        if (*line == '"') quoted = !quoted;
    while (*line == ' ' || *line == '\t') ++line;
    return line;
}

}  // namespace

int main()
{
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, RestOfCommandLine(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
        std::fprintf(stderr, "exit_status: cannot start the program (error %lu)\n", GetLastError());
        return 2;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    std::printf("%lu\n", status);
    return 0;
}
