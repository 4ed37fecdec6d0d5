/*
 * Maps between compressed and expanded file names, fills the open record and sends an open to the
 * backend's source or target function. The name functions work on the text alone and touch no
 * file. ExpandedName puts back the character the header stored, its case fitted by CasedLike,
 * while TwinName goes the other way.
 */
#include "lz_common.h"

#include <cstring>

#include "platform/sys.h"

const char lz::kStagedName[] = ".wdk~";

namespace {

bool IsAsciiLetter(char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); }

char CasedLike(const std::string& name, char stored)
{
    if (!IsAsciiLetter(stored)) return stored;
    bool upper = false;
    // The search runs back through the directories too: "C:\DIR\1.2_" with a stored 'x' gives
    // "C:\DIR\1.2X".
    for (auto it = name.rbegin(); it != name.rend(); ++it) {
        if (IsAsciiLetter(*it)) {
            upper = *it >= 'A' && *it <= 'Z';
            break;
        }
    }
    char lower = static_cast<char>(stored | 0x20);
    return upper ? static_cast<char>(lower & ~0x20) : lower;
}

}  // namespace

std::string lz::ExpandedName(const std::string& name, char stored)
{
    std::string result = name;
    std::size_t base = result.find_last_of("\\/:");
    std::size_t dot = result.find('.', base == std::string::npos ? 0 : base + 1);
    if (dot == std::string::npos) return result;
    if (dot == result.size() - 1) {
        result.pop_back();
    } else if (result.back() == '_') {
        result.pop_back();
        if (stored != 0) result += CasedLike(name, stored);
    }
    return result;
}

std::string lz::TwinName(const std::string& name)
{
    if (name.empty() || name.back() == '_') return name;
    std::size_t base = name.find_last_of("\\/");
    std::size_t dot = name.find('.', base == std::string::npos ? 0 : base + 1);
    if (dot == std::string::npos) return name + "._";
    std::string twin = name;
    // The extension counts from the first dot: "a.c" becomes "a.c_", "a.txt" becomes "a.tx_" and
    // "a.b.txt" becomes "a.b.tx_".
    if (twin.size() - dot - 1 < 3) {
        twin += '_';
    } else {
        twin.back() = '_';
    }
    return twin;
}

void lz::FillOpenInfo(LPOFSTRUCT openInfo, const std::string& path, WORD error)
{
    std::memset(openInfo, 0, sizeof *openInfo);
    openInfo->cBytes = sizeof *openInfo;
    openInfo->nErrCode = error;
    // A path that does not fit with its NUL leaves the name empty, as the memset made it.
    if (path.size() < sizeof openInfo->szPathName) std::memcpy(openInfo->szPathName, path.c_str(), path.size() + 1);
}

INT sys::LZOpenFileA(LPSTR fileName, LPOFSTRUCT openInfo, WORD style)
{
    if (style & OF_CREATE) return lz::OpenTarget(fileName, openInfo, style);
    return lz::OpenSource(fileName, openInfo);
}
