// GetPrivateProfileStringA and WritePrivateProfileStringA over ProfileFile.
// A write replaces the file through a temporary file in its directory, so
// that a crash leaves the old file or the new one, never a part.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "native_path.h"
#include "platform/sys.h"
#include "platform/formats/profile_file.h"

namespace {

// INI files are small; anything larger is not one.
const off_t kMaxProfileBytes = 16 * 1024 * 1024;

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0) close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return m_fd; }
    // Closes now and reports whether the close (which may flush) worked.
    bool Close()
    {
        int fd = m_fd;
        m_fd = -1;
        return close(fd) == 0;
    }

private:
    int m_fd;
};

// A bare file name names a file in the Windows directory.
std::string ProfilePath(LPCSTR fileName)
{
    std::string name = fileName ? fileName : "win.ini";
    if (name.find_first_of("\\/") == std::string::npos) {
        char directory[4096];
        UINT length = sys::GetWindowsDirectoryA(directory, sizeof directory);
        if (length > 0 && length < sizeof directory) name = std::string(directory) + "\\" + name;
    }
    return posix::NativePath(name.c_str());
}

enum class Load { Read, Missing, Failed };

// The whole file; Missing when there is none (its directory may exist).
Load ReadProfile(const std::string& path, std::string& bytes, struct stat& info)
{
    FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0) return errno == ENOENT ? Load::Missing : Load::Failed;
    if (fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxProfileBytes) {
        return Load::Failed;
    }
    bytes.clear();
    char chunk[65536];
    for (;;) {
        ssize_t got = read(file.Get(), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return Load::Failed;
        if (got == 0) return Load::Read;
        bytes.append(chunk, static_cast<size_t>(got));
        if (bytes.size() > static_cast<size_t>(kMaxProfileBytes)) return Load::Failed;
    }
}

// The Win32 copy of a value or default: surrounding quotes go, but the
// closing one only when the buffer holds it; the result is cut to fit.
DWORD CopyEntry(LPSTR buffer, DWORD size, const std::string& text)
{
    size_t skip = 0;
    bool quoted = text.size() >= 2 && (text[0] == '"' || text[0] == '\'') && text.back() == text[0];
    if (quoted) skip = 1;
    size_t rest = text.size() - skip;
    size_t length = std::min<size_t>(rest, size - 1);
    if (quoted && size >= rest && length > 0) --length;
    std::memcpy(buffer, text.data() + skip, length);
    buffer[length] = '\0';
    return static_cast<DWORD>(length);
}

// Names each ended by a NUL, then one more. A list that does not fit is cut
// to size - 1 bytes, the last of them made a NUL.
std::string ListText(const std::vector<std::string>& names, DWORD size)
{
    std::string list;
    for (const std::string& name : names) list.append(name).push_back('\0');
    list.push_back('\0');
    if (list.size() > size - 1) {
        list.resize(size - 1);
        if (!list.empty()) list.back() = '\0';
    }
    return list.empty() ? std::string(1, '\0') : list;
}

// The list's bytes; the returned length leaves out the final NUL (or, for a
// cut list, the NUL that ends the cut name).
DWORD CopyList(LPSTR buffer, DWORD size, const std::vector<std::string>& names)
{
    std::string list = ListText(names, size);
    std::memcpy(buffer, list.data(), list.size());
    return static_cast<DWORD>(list.size() - 1);
}

// A key list that starts with a NUL (none, or the first name empty) gives
// the default instead, with its trailing blanks kept.
DWORD CopyKeyList(LPSTR buffer, DWORD size, const std::vector<std::string>& names, LPCSTR defaultText)
{
    std::string list = ListText(names, size);
    if (list[0] == '\0') return CopyEntry(buffer, size, defaultText ? defaultText : "");
    std::memcpy(buffer, list.data(), list.size());
    return static_cast<DWORD>(list.size() - 1);
}

// A lookup's default loses its trailing blanks.
std::string DefaultValue(LPCSTR defaultText)
{
    std::string text = defaultText ? defaultText : "";
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

DWORD ReadFromFile(const profile::ProfileFile& file, LPCSTR section, LPCSTR key, LPCSTR defaultText, LPSTR buffer,
                   DWORD size)
{
    if (!section) return CopyList(buffer, size, file.SectionNames());
    if (!key) return CopyKeyList(buffer, size, file.KeyNames(section), defaultText);
    auto value = file.Value(section, key);
    return CopyEntry(buffer, size, value ? *value : DefaultValue(defaultText));
}

bool WriteAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += static_cast<size_t>(put);
    }
    return true;
}

std::string DirectoryOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A new file beside `path`, made with the mode bits the process's umask allows.
int CreateTemporary(const std::string& path, std::string& temporary)
{
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = path + ".wdk" + std::to_string(getpid()) + "." + std::to_string(++counter);
        int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Replaces the file (through a symbolic link, the file it names) by one
// holding `bytes`; an existing file's mode and owner carry over.
bool ReplaceFile(const std::string& path, const std::string& bytes, const struct stat* original)
{
    std::string target = path;
    if (original) {
        char* real = realpath(path.c_str(), nullptr);
        if (!real) return false;
        target = real;
        free(real);
    }
    std::string temporary;
    FileDescriptor file(CreateTemporary(target, temporary));
    if (file.Get() < 0) return false;
    bool written = WriteAll(file.Get(), bytes) && fsync(file.Get()) == 0;
    if (written && original) {
        written = fchmod(file.Get(), original->st_mode & 07777) == 0;
        if (fchown(file.Get(), original->st_uid, original->st_gid) != 0) {
            // Without the right to give the file away it becomes ours, its mode kept.
        }
    }
    if (!file.Close() || !written || rename(temporary.c_str(), target.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    FileDescriptor directory(open(DirectoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.Get() >= 0) fsync(directory.Get());
    return true;
}

// Key NULL deletes the section, value NULL the key.
bool Edit(profile::ProfileFile& file, LPCSTR section, LPCSTR key, LPCSTR value)
{
    if (!key) return file.DeleteSection(section);
    if (!value) return file.DeleteKey(section, key);
    return file.SetValue(section, key, value);
}

}  // namespace

DWORD sys::GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultText, LPSTR buffer, DWORD size,
                                    LPCSTR fileName)
{
    if (!buffer || size == 0) return 0;
    std::string bytes;
    struct stat info;
    profile::ProfileText text;  // a file that cannot be read reads as an empty one
    if (ReadProfile(ProfilePath(fileName), bytes, info) == Load::Read) text = profile::DecodeProfile(bytes);
    return ReadFromFile(profile::ProfileFile(std::move(text)), section, key, defaultText, buffer, size);
}

BOOL sys::WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName)
{
    if (!section) return FALSE;
    std::string path = ProfilePath(fileName);
    std::string bytes;
    struct stat info;
    Load load = ReadProfile(path, bytes, info);
    if (load == Load::Failed) return FALSE;
    if (load == Load::Read && posix::IsReadOnly(path)) return FALSE;
    profile::ProfileFile file(profile::DecodeProfile(bytes));
    if (!Edit(file, section, key, value)) return TRUE;
    return ReplaceFile(path, profile::EncodeProfile(file.Text()), load == Load::Read ? &info : nullptr);
}
