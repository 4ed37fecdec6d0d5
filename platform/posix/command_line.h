// The single command-line text a Windows program receives, built from the
// arguments: joined by single blanks, and an argument that is empty or
// holds a blank wrapped in double quotes.
#pragma once

#include <string>

namespace posix {

std::string JoinArguments(int argc, const char* const* argv);

}  // namespace posix
