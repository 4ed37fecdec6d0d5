// What a rollback needs of the file system: a file kept under a second name
// before it is replaced or deleted, together with what it was (identity,
// mode, owner, times, attributes), and put back under its name with all of
// that; new entries taken away; a journal appended to durably. Paths are
// engine paths, as sys.h takes them. No call follows a link at the name it
// is given; POSIX reaches each entry through its folder as target_folders.h
// opens it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "wintypes.h"

namespace undo {

// What a file was when it was kept. The kept name is checked against
// volume, file and size before anything is done with it.
struct KeptState {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    std::uint64_t size = 0;
    std::uint32_t mode = 0;        // POSIX: type and permission bits; Win32: attributes
    std::uint32_t owner = 0;       // POSIX: uid and gid; Win32: unused
    std::uint32_t group = 0;
    std::int64_t times[3] = {0, 0, 0};  // POSIX: access, modification (ns); Win32: creation, access, write
    bool copied = false;           // a copy, where no hard link could be made
};
// One line of text without tabs or line breaks, and back; FALSE for text
// that is not such a line.
std::string StateText(const KeptState& state);
BOOL ReadStateText(const std::string& text, KeptState* state);

enum class Entry { absent, file, directory, other };
// What stands at path, a link taken as itself (a symbolic link counts as a
// file, and is kept and restored as one).
Entry EntryAt(LPCSTR path);

// What the file at path is now; FALSE with the reason kept.
BOOL ReadState(LPCSTR path, KeptState* state);
// EntryAt and, for a file, ReadState in one look. FALSE, with the reason
// kept, only for a file there whose state could not be read.
BOOL ReadEntry(LPCSTR path, Entry* entry, KeptState* state);
// Makes keptPath, in path's own folder, a second name of the file that
// ReadState described (a hard link), or where the file system has none a
// copy of it. The copy is made under a temporary's name, which a clean-up
// of a run now gone removes; its identity then replaces the file's in
// `state`, with `copied` set, and `recordCopy` is called with that state
// before the copy takes keptPath, so that no kill leaves a kept file its
// journal does not name as what it is. FALSE, with the reason kept, when
// neither can be made, path is no longer that file, or recordCopy returned
// FALSE (the copy is then removed).
BOOL KeepFile(LPCSTR path, LPCSTR keptPath, KeptState* state,
              const std::function<BOOL(const KeptState&)>& recordCopy);
// Whether path is the file state records: a regular file (or link), by
// volume, file number and size.
enum class Look {
    absent,   // nothing at path
    same,     // the file recorded
    other,    // something else
    unknown,  // path could not be looked at; the reason is kept
};
Look LookAt(LPCSTR path, const KeptState& state);
// Gives keptPath the recorded mode, owner, times and attributes, then puts
// it in path's place in one step (replacing what is there). FALSE, with
// the reason kept, when it could not be put back.
BOOL RestoreFile(LPCSTR keptPath, LPCSTR path, const KeptState& state);
// Gives the file at path, where it is the one state records, the recorded
// mode, owner, times and attributes, where they differ: a change of them in
// place undone (a read-only file made writable for its copy). FALSE, with
// the reason kept, where they could not be given, or it is another file.
BOOL RestoreState(LPCSTR path, const KeptState& state);
// Removes the entry at path itself (a link, never what it points to);
// FALSE with the reason kept.
BOOL RemoveEntry(LPCSTR path);
// Removes the file at path where it is the one state records. What was
// there, as LookAt tells it; `unknown` also where it could not be removed
// (the reason kept).
Look RemoveIfSame(LPCSTR path, const KeptState& state);
// Removes the directory at path when it is empty.
BOOL RemoveEmptyDirectory(LPCSTR path);

// Removes from the folder the temporaries of runs now gone (the staging's,
// as sys.h describes it); nothing else.
void RemoveLeftTemporaries(LPCSTR folder);

// TRUE when the file at path is owned by the running user or by root (on
// Windows by the running account, the Administrators group or SYSTEM);
// otherwise FALSE with the reason kept.
BOOL IsTrustedJournal(LPCSTR path);
// The whole of a small file; FALSE with the reason kept.
BOOL ReadWholeFile(LPCSTR path, std::string* text);

// A journal: made new (never opened where something is at its name), only
// ever appended to, each durable append on disk, with all before it, when
// it returns; any append survives a kill of the process.
class DurableFile {
public:
    DurableFile() = default;
    ~DurableFile();
    DurableFile(const DurableFile&) = delete;
    DurableFile& operator=(const DurableFile&) = delete;

    BOOL Create(LPCSTR path);
    // An existing journal, to append to.
    BOOL OpenExisting(LPCSTR path);
    BOOL Append(const std::string& text, BOOL durable = TRUE);
    void Close();

private:
    std::intptr_t m_handle = -1;
};

// Where the backends record nothing a rollback could undo: Win32 schedules
// no change for the next restart while this is FALSE (a restart after the
// undo would bring the change back).
void AllowChangesAtRestart(BOOL allow);
BOOL ChangesAtRestartAllowed();

}  // namespace undo
