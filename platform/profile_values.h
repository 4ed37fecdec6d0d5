// Profile values written into one file at once.
#pragma once

#include <string>
#include <vector>

#include "platform/wintypes.h"

namespace profile {

// Values that land in one profile file together: each is written as
// sys::WritePrivateProfileStringA writes it, in turn, into one staged copy of
// the file, which then replaces the file in one step. So the file shows all
// of them or none, also after a kill; a copy that comes out unchanged
// replaces nothing. FALSE, with the reason kept, when any of them cannot be
// written: the file is then as it was.
struct ValueWrite {
    std::string section;
    std::string key;
    std::string value;
};
BOOL WriteValuesTogether(const std::vector<ValueWrite>& writes, LPCSTR fileName);

}  // namespace profile
