// GetPrivateProfileStringA and WritePrivateProfileStringA over the profile
// reader, whose memory does not grow with the file or its lines, for files
// of any size. A write streams the
// old file into a new one staged in the file's own directory (StagedFile)
// and renamed into its place: a crash leaves the old file or the new one;
// a symbolic link at the name is replaced, never written through; the new
// file keeps the old one's owner, group and mode.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "native_path.h"
#include "platform/failure.h"
#include "platform/formats/profile_file.h"
#include "platform/profile_values.h"
#include "platform/sys.h"
#include "platform/would.h"
#include "staged_file.h"
#include "sync_aside.h"
#include "system_calls.h"
#include "unique_fd.h"

namespace {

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

// Opens the file to read (without waiting, should it be a FIFO); Missing
// when there is none (its directory may exist).
Load OpenProfile(const std::string& path, UniqueFd& file, struct stat& info)
{
    file.Reset(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.Get() < 0) return errno == ENOENT ? Load::Missing : Load::Failed;
    if (fstat(file.Get(), &info) != 0) return Load::Failed;
    if (!S_ISREG(info.st_mode)) {
        errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        return Load::Failed;
    }
    return Load::Read;
}

// The file's bytes from its start (none for fd -1).
profile::ProfileSource SourceOf(int fd)
{
    off_t at = 0;
    return [fd, at](char* buffer, size_t size) mutable -> long {
        if (fd < 0) return 0;
        for (;;) {
            ssize_t got = pread(fd, buffer, size, at);
            if (got < 0 && errno == EINTR) continue;
            if (got > 0) at += got;
            return got;
        }
    };
}

// The Win32 copy of a value or default: surrounding quotes go, but the
// closing one only when the buffer holds it; the result is cut to fit. A
// value cut at the lookup's limit, one more than the buffer holds, has
// its own last character.
DWORD CopyEntry(LPSTR buffer, DWORD size, const profile::ProfileText& value)
{
    const std::string& text = value.text;
    char last = value.cut ? value.last : text.empty() ? '\0' : text.back();
    bool quoted = (value.cut || text.size() >= 2) && (text[0] == '"' || text[0] == '\'') && last == text[0];
    size_t skip = quoted ? 1 : 0;
    size_t rest = text.size() - skip;
    size_t length = std::min<size_t>(rest, size - 1);
    if (quoted && !value.cut && size >= rest && length > 0) --length;
    std::memcpy(buffer, text.data() + skip, length);
    buffer[length] = '\0';
    return static_cast<DWORD>(length);
}

DWORD CopyEntry(LPSTR buffer, DWORD size, const std::string& text)
{
    return CopyEntry(buffer, size, profile::ProfileText{text});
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

DWORD ReadFromFile(profile::ProfileReader& file, LPCSTR section, LPCSTR key, LPCSTR defaultText, LPSTR buffer,
                   DWORD size)
{
    if (!section) return CopyList(buffer, size, profile::ProfileSectionNames(file, size));
    if (!key) return CopyKeyList(buffer, size, profile::ProfileKeyNames(file, section, size), defaultText);
    auto value = profile::ProfileValue(file, section, key, size + 1);
    return CopyEntry(buffer, size, value ? *value : profile::ProfileText{DefaultValue(defaultText)});
}

const size_t kWriteChunk = 65536;

bool WriteAt(int fd, const char* bytes, size_t size, off_t at)
{
    while (size > 0) {
        ssize_t put = pwrite(fd, bytes, size, at);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        bytes += put;
        size -= static_cast<size_t>(put);
        at += put;
    }
    return true;
}

// A profile's new text written into a file of ours in blocks.
class FileProfile : public profile::ProfileWriter {
public:
    void Use(int fd) { m_fd = fd; }
    int Fd() const { return m_fd; }

    bool Write(std::string_view bytes) override
    {
        m_buffer.append(bytes);
        return m_buffer.size() < kWriteChunk || Flush();
    }

    bool Insert(std::uint64_t at, const std::string& bytes) override
    {
        if (!Flush()) return false;
        char chunk[kWriteChunk];
        for (std::uint64_t end = m_flushed; end > at;) {
            size_t length = static_cast<size_t>(std::min<std::uint64_t>(sizeof chunk, end - at));
            end -= length;
            if (pread(m_fd, chunk, length, static_cast<off_t>(end)) != static_cast<ssize_t>(length) ||
                !WriteAt(m_fd, chunk, length, static_cast<off_t>(end + bytes.size()))) {
                return false;
            }
        }
        m_flushed += bytes.size();
        return WriteAt(m_fd, bytes.data(), bytes.size(), static_cast<off_t>(at));
    }

    bool Truncate(std::uint64_t size) override
    {
        if (size >= m_flushed) {
            m_buffer.resize(static_cast<size_t>(size - m_flushed));
            return true;
        }
        m_buffer.clear();
        m_flushed = size;
        return ftruncate(m_fd, static_cast<off_t>(size)) == 0;
    }

    std::uint64_t Size() const override { return m_flushed + m_buffer.size(); }

    // Starts again with nothing written.
    bool Clear()
    {
        m_buffer.clear();
        m_flushed = 0;
        return ftruncate(m_fd, 0) == 0;
    }

    // All of it in the file.
    bool Flush()
    {
        if (!WriteAt(m_fd, m_buffer.data(), m_buffer.size(), static_cast<off_t>(m_flushed))) return false;
        m_flushed += m_buffer.size();
        m_buffer.clear();
        return true;
    }

private:
    int m_fd = -1;
    std::string m_buffer;
    std::uint64_t m_flushed = 0;
};

// The new file, staged beside the old one.
class StagedProfile {
public:
    // `existing`: the file read, whose owner, group and mode the new one
    // keeps; null for a new file.
    bool Create(const std::string& path, const struct stat* existing)
    {
        if (!m_file.Create(path, existing)) return false;
        m_text.Use(m_file.Fd());
        return true;
    }
    FileProfile& Text() { return m_text; }

    // On disk before it replaces the old file, which a failure leaves alone.
    bool Commit()
    {
        return m_text.Flush() && posix::SyncAside(m_file.Fd(), posix::Sync::all) == 0 && m_file.Commit(0666);
    }

private:
    posix::StagedFile m_file;
    FileProfile m_text;
};

// A text between two edits: a file without a name in the profile's
// directory (O_TMPFILE), or where the file system has none such, one of
// the system's temporary files; either way a kill leaves nothing.
class ScratchProfile {
public:
    bool Open(const std::string& path)
    {
        if (m_fd.Valid()) return m_text.Clear();
        std::string directory = posix::DirectoryPart(path);
        m_fd.Reset(posix::calls::Open(directory.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600));
        if (!m_fd.Valid() && errno != ENOENT && errno != EACCES) {
            if (FILE* file = std::tmpfile()) {
                m_fd.Reset(fcntl(fileno(file), F_DUPFD_CLOEXEC, 0));
                std::fclose(file);
            }
        }
        m_text.Use(m_fd.Get());
        return m_fd.Valid();
    }
    FileProfile& Text() { return m_text; }

private:
    UniqueFd m_fd;
    FileProfile m_text;
};

// Only finds out whether an edit changes anything.
class DiscardedProfile : public profile::ProfileWriter {
public:
    bool Write(std::string_view bytes) override
    {
        m_size += bytes.size();
        return true;
    }
    bool Insert(std::uint64_t, const std::string& bytes) override { return Write(bytes); }
    bool Truncate(std::uint64_t size) override
    {
        m_size = size;
        return true;
    }
    std::uint64_t Size() const override { return m_size; }

private:
    std::uint64_t m_size = 0;
};

// Key NULL deletes the section, value NULL the key.
profile::ProfileEdit EditOf(LPCSTR section, LPCSTR key, LPCSTR value)
{
    using Kind = profile::ProfileEdit::Kind;
    if (!key) return {Kind::DeleteSection, section, "", ""};
    if (!value) return {Kind::DeleteKey, section, key, ""};
    return {Kind::SetValue, section, key, value};
}

bool CopyInto(int fd, FileProfile& text)
{
    profile::ProfileSource source = SourceOf(fd);
    char chunk[kWriteChunk];
    for (;;) {
        long got = source(chunk, sizeof chunk);
        if (got <= 0) return got == 0;
        if (!text.Write(std::string_view(chunk, static_cast<size_t>(got)))) return false;
    }
}

// Streams the file `fd` (-1: none) through the edits in turn, each reading
// what the one before it wrote: all but the last into scratch files, the
// last into `staged`, which then holds the new text unless every edit
// left the file unchanged.
profile::EditOutcome EditInTurn(int fd, const std::vector<profile::ProfileEdit>& edits, const std::string& path,
                                FileProfile& staged)
{
    using profile::EditOutcome;
    ScratchProfile scratch[2];
    int turn = 0;
    int from = fd;
    bool changed = false;
    for (size_t i = 0; i < edits.size(); ++i) {
        bool last = i + 1 == edits.size();
        if (!last && !scratch[turn].Open(path)) return EditOutcome::Failed;
        FileProfile& into = last ? staged : scratch[turn].Text();
        profile::ProfileReader reader(SourceOf(from));
        EditOutcome outcome = profile::EditProfile(reader, edits[i], into);
        if (outcome == EditOutcome::Failed) return EditOutcome::Failed;
        if (outcome == EditOutcome::Changed) {
            changed = true;
            if (last) break;
            if (!into.Flush()) return EditOutcome::Failed;
            from = into.Fd();
            turn ^= 1;
        } else if (last && changed && !(staged.Clear() && CopyInto(from, staged))) {
            return EditOutcome::Failed;
        }
    }
    return changed ? EditOutcome::Changed : EditOutcome::Unchanged;
}

// A file that edits leave as it is, each tried on it alone: what edits
// that each change nothing do in turn.
bool NoneChanges(int fd, const std::vector<profile::ProfileEdit>& edits)
{
    for (const profile::ProfileEdit& edit : edits) {
        DiscardedProfile discarded;
        profile::ProfileReader reader(SourceOf(fd));
        if (profile::EditProfile(reader, edit, discarded) != profile::EditOutcome::Unchanged) return false;
    }
    return true;
}

}  // namespace

DWORD sys::GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultText, LPSTR buffer, DWORD size,
                                    LPCSTR fileName)
{
    if (!buffer || size == 0) return 0;
    UniqueFd file;
    struct stat info;
    Load load = OpenProfile(ProfilePath(fileName), file, info);
    if (load != Load::Failed) {
        profile::ProfileReader reader(SourceOf(load == Load::Read ? file.Get() : -1));
        DWORD count = ReadFromFile(reader, section, key, defaultText, buffer, size);
        if (!reader.Failed()) return count;
    }
    // A file that is there but cannot be read fails as KERNEL32's read
    // fails: the caller gets the default (a key list: none), the reason
    // is kept.
    failure::KeepLastSystemError();
    profile::ProfileReader none(SourceOf(-1));
    return ReadFromFile(none, section, key, defaultText, buffer, size);
}

namespace {

// The edits made in turn into one new file, which replaces the old one in
// one step. A failure leaves errno at the reason, or 0 when the system is
// not to blame.
BOOL WriteProfile(const std::vector<profile::ProfileEdit>& edits, LPCSTR fileName)
{
    std::string path = ProfilePath(fileName);
    UniqueFd file;
    struct stat info;
    Load load = OpenProfile(path, file, info);
    if (load == Load::Failed) return FALSE;
    if (load == Load::Read && (info.st_mode & S_IWUSR) == 0) {  // read-only, root included
        errno = EACCES;
        return FALSE;
    }
    int fd = load == Load::Read ? file.Get() : -1;
    StagedProfile staged;
    if (!staged.Create(path, load == Load::Read ? &info : nullptr)) {
        // Writes that change nothing need no new file.
        int error = errno;
        if (NoneChanges(fd, edits)) return TRUE;
        errno = error;
        return FALSE;
    }
    switch (EditInTurn(fd, edits, path, staged.Text())) {
        case profile::EditOutcome::Unchanged:
            return TRUE;
        case profile::EditOutcome::Failed:
            return FALSE;
        case profile::EditOutcome::Changed:
            break;
    }
    return staged.Commit();
}

// The outcome of a write kept as the reason of its failure.
BOOL Kept(BOOL written)
{
    if (written) return TRUE;
    if (errno != 0) {
        failure::KeepSystemError(static_cast<unsigned long>(errno));
    } else {
        failure::KeepNone();
    }
    return FALSE;
}

}  // namespace

// As WriteProfile refuses, and where its new file could not be made in
// the file's folder.
BOOL would::WriteProfile(LPCSTR fileName)
{
    errno = 0;
    std::string path = ProfilePath(fileName);
    UniqueFd file;
    struct stat info;
    Load load = OpenProfile(path, file, info);
    if (load == Load::Failed) return Kept(FALSE);
    if (load == Load::Read && (info.st_mode & S_IWUSR) == 0) {
        errno = EACCES;
        return Kept(FALSE);
    }
    if (access(posix::DirectoryPart(path).c_str(), W_OK | X_OK) != 0) return Kept(FALSE);
    return TRUE;
}

BOOL sys::WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName)
{
    errno = 0;
    if (!section) {
        errno = EINVAL;
        return Kept(FALSE);
    }
    return Kept(WriteProfile({EditOf(section, key, value)}, fileName));
}

BOOL profile::WriteValuesTogether(const std::vector<ValueWrite>& writes, LPCSTR fileName)
{
    errno = 0;
    std::vector<profile::ProfileEdit> edits;
    for (const ValueWrite& write : writes)
        edits.push_back({profile::ProfileEdit::Kind::SetValue, write.section, write.key, write.value});
    return Kept(edits.empty() || WriteProfile(edits, fileName));
}
