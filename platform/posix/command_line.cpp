/*
 * Starts at argv[1], leaving out the program's name; with no arguments the line is an empty
 * string.
 */
#include "command_line.h"

std::string posix::JoinArguments(int argc, const char* const* argv)
{
    std::string line;
    for (int i = 1; i < argc; ++i) {
        std::string argument(argv[i]);
        if (i > 1) line += ' ';
        if (argument.empty() || argument.find(' ') != std::string::npos)
            line += '"' + argument + '"';
        else
            line += argument;
    }
    return line;
}
