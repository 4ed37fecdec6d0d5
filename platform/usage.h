// What the usage text tells of the backend.
#pragma once

#include <vector>

#include "platform/wintypes.h"

namespace usage {

// A row of the usage text: a name and what it stands for.
struct Item {
    LPCSTR name;
    LPCSTR meaning;
};
// The environment variables the backend reads, each with its default, and
// the signals that close the program; none on Windows.
std::vector<Item> EnvironmentVariables();
std::vector<Item> CloseSignals();

}  // namespace usage
