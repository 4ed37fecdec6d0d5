#include "restart_win32.h"

#include <windows.h>

#include <map>
#include <mutex>
#include <vector>

#include "in_use_win32.h"

namespace {

constexpr char kNtPrefix[] = "\\??\\";
constexpr char kSessionManager[] = "System\\CurrentControlSet\\Control\\Session Manager";

std::mutex g_lock;
bool g_read = false;
// By the target's full path, letter case folded: the new file that is to
// replace it.
std::map<std::string, std::string> g_pending;

// "\??\C:\x" as "C:\x"; "" for any other form.
std::string DosPath(const std::string& ntPath)
{
    std::size_t prefix = sizeof kNtPrefix - 1;
    return ntPath.compare(0, prefix, kNtPrefix) == 0 ? ntPath.substr(prefix) : std::string();
}

// The full path, ASCII letters folded; "" where it cannot be made.
std::string KeyOf(const std::string& path)
{
    char full[MAX_PATH];
    DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    if (length == 0 || length >= sizeof full) return std::string();
    std::string key(full, length);
    for (char& ch : key)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return key;
}

std::vector<char> PendingOperations()
{
    std::vector<char> value;
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return value;
    DWORD type = 0;
    DWORD size = 0;
    const char name[] = "PendingFileRenameOperations";
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_MULTI_SZ) {
        value.resize(size + 2);  // room for the closing NULs a value may lack
        if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size) != ERROR_SUCCESS)
            value.clear();
    }
    RegCloseKey(key);
    return value;
}

// Our replacements among the operations: pairs of a source, then "!" and
// the target it replaces (a deletion has "" in its place).
void ReadPending()
{
    std::vector<char> value = PendingOperations();
    std::vector<std::string> texts;
    for (std::size_t at = 0; at < value.size() && value[at] != '\0';) {
        texts.emplace_back(&value[at]);
        at += texts.back().size() + 1;
    }
    for (std::size_t i = 0; i + 1 < texts.size(); i += 2) {
        if (texts[i + 1].empty() || texts[i + 1][0] != '!') continue;
        std::string source = DosPath(texts[i]);
        std::string name = source.substr(source.find_last_of('\\') + 1);
        std::string key = KeyOf(DosPath(texts[i + 1].substr(1)));
        bool ours = name.compare(0, sizeof win32_in_use::kPendingPrefix - 1, win32_in_use::kPendingPrefix) == 0;
        if (ours && !key.empty()) g_pending[key] = source;
    }
}

// The caller holds g_lock.
std::map<std::string, std::string>& Pending()
{
    if (!g_read) ReadPending();
    g_read = true;
    return g_pending;
}

}  // namespace

void win32_restart::NoteReplacement(const std::string& target, const std::string& source)
{
    std::string key = KeyOf(target);
    std::lock_guard<std::mutex> hold(g_lock);
    if (!key.empty()) Pending()[key] = source;
}

void win32_restart::CancelEarlierReplacement(const std::string& target)
{
    std::string source;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        std::map<std::string, std::string>& pending = Pending();
        if (pending.empty()) return;
        auto found = pending.find(KeyOf(target));
        if (found == pending.end()) return;
        source = found->second;
        pending.erase(found);
    }
    SetFileAttributesA(source.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(source.c_str());
}
