// _findfirst/_findnext over FindFirstFileW/FindNextFileW. The ANSI forms
// (and the runtime's, which call them) hand over best-fit names: U+FF3C
// FULLWIDTH REVERSE SOLIDUS comes back as a backslash, "ā" as "a". Here
// each name is converted with WC_NO_BEST_FIT_CHARS, and one that does not
// convert exactly, or that holds a separator or a drive colon once
// converted, is delivered refused (FindData::refused) under the name the
// code page shows for it.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/failure.h"
#include "platform/sys.h"

namespace {

// The name in UTF-8, its bytes past ASCII and control characters as \xNN.
std::string Spelled(const wchar_t* name)
{
    char utf8[4 * MAX_PATH];
    int length = WideCharToMultiByte(CP_UTF8, 0, name, -1, utf8, sizeof utf8, nullptr, nullptr);
    std::string spelled;
    for (int i = 0; i + 1 < length; ++i) {
        unsigned char ch = static_cast<unsigned char>(utf8[i]);
        if (ch >= 0x20 && ch < 0x7f) {
            spelled += static_cast<char>(ch);
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", ch);
            spelled += escaped;
        }
    }
    return spelled;
}

// The name in the ANSI code page into `converted`; FALSE where some
// character has no exact form there.
bool ToCodePage(const wchar_t* name, std::string* converted)
{
    char buffer[4 * MAX_PATH];
    BOOL usedDefault = FALSE;
    int length;
    if (GetACP() == CP_UTF8) {  // exact for any well-formed name, and takes no default
        length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, name, -1, buffer, sizeof buffer, nullptr, nullptr);
    } else {
        length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name, -1, buffer, sizeof buffer, nullptr,
                                     &usedDefault);
    }
    if (length <= 0) {
        length = WideCharToMultiByte(CP_ACP, 0, name, -1, buffer, sizeof buffer, nullptr, nullptr);
        *converted = length > 0 ? std::string(buffer, length - 1) : std::string("?");
        return false;
    }
    *converted = std::string(buffer, length - 1);
    return !usedDefault;
}

// A backslash, slash or colon as a character of its own, not the second
// byte of a double-byte one.
bool HoldsPathCharacter(const std::string& name)
{
    for (std::size_t at = 0; at < name.size(); ++at) {
        char ch = name[at];
        if (ch == '\\' || ch == '/' || ch == ':') return true;
        if (IsDBCSLeadByte(static_cast<BYTE>(ch))) ++at;
    }
    return false;
}

void Deliver(const WIN32_FIND_DATAW& found, sys::FindData* entry)
{
    entry->attrib = found.dwFileAttributes;
    std::string name;
    entry->refused.clear();
    if (!ToCodePage(found.cFileName, &name)) {
        entry->refused = "the name has no exact form in the ANSI code page; on the disk it is ";
    } else if (HoldsPathCharacter(name)) {
        entry->refused = "the name holds a path separator or a drive colon; on the disk it is ";
    } else if (name.size() >= sizeof entry->name) {
        entry->refused = "the name is too long in the ANSI code page; on the disk it is ";
    }
    if (!entry->refused.empty()) entry->refused += Spelled(found.cFileName);
    name.resize(std::min(name.size(), sizeof entry->name - 1));
    std::memcpy(entry->name, name.c_str(), name.size() + 1);
}

}  // namespace

std::intptr_t sys::_findfirst(const char* pattern, FindData* entry)
{
    wchar_t widePattern[MAX_PATH];
    if (MultiByteToWideChar(CP_ACP, 0, pattern, -1, widePattern, MAX_PATH) == 0) {
        failure::KeepLastSystemError();
        return -1;
    }
    WIN32_FIND_DATAW found;
    HANDLE handle = FindFirstFileW(widePattern, &found);
    if (handle == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_NO_MORE_FILES) {
            failure::KeepNone();  // nothing matches
        } else {
            failure::KeepLastSystemError();  // the directory cannot be read
        }
        return -1;
    }
    Deliver(found, entry);
    return reinterpret_cast<std::intptr_t>(handle);
}

int sys::_findnext(std::intptr_t handle, FindData* entry)
{
    WIN32_FIND_DATAW found;
    if (!FindNextFileW(reinterpret_cast<HANDLE>(handle), &found)) return -1;
    Deliver(found, entry);
    return 0;
}

int sys::_findclose(std::intptr_t handle) { return FindClose(reinterpret_cast<HANDLE>(handle)) ? 0 : -1; }
