// Targets written under a temporary name and put in place in one step, and
// the copies made ahead of their turn that fill them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/undo_files.h"
#include "platform/wintypes.h"

namespace stage {

// What IsSourceFile learnt of a copy's target (each backend's own), held
// by the caller for the Open of the same name that follows, so that a copy
// looks at its target once. An Open given none, or one of another name,
// looks for itself.
struct TargetLook;
using HeldLook = std::shared_ptr<const TargetLook>;

// A target that is replaced in one step, or not at all. Open refuses what
// an OF_CREATE open of sys::LZOpenFileA refuses and opens a temporary file in
// the target's directory instead of the target (a link at the target's name
// is replaced, not followed; a character device is written as it is).
// sys::LZCopy writes it; Commit gives it the target's attributes (a new
// target: the permissions of the source LZCopy copied) and puts it in the
// target's place, or returns FALSE with the target as it was. sys::LZClose
// of a target that was not committed removes the temporary file. `source`
// is the open source the copy will read (POSIX makes a new target's file
// with its permission bits from the start); -1 for none.
INT Open(INT source, LPSTR fileName, LPOFSTRUCT openInfo, const HeldLook& look = nullptr);
BOOL Commit(INT target);
// Copies made ahead: the number of helper threads a tree copy may use to
// open, stage and fill the next files of a directory while its own thread
// decides and commits each in turn; 0 copies one file at a time. POSIX:
// WENDRAKE_COPY_THREADS when set, else one fewer than the processors the
// process may run on, at most 4; either way no more than the open-file limit
// leaves room for beside the update's own descriptors. Win32: 0, since LZ32
// keeps its handles in one table without a lock.
unsigned AheadThreads();
// The bytes of file content sys::LZCopy has written in this process so far,
// from any thread, counting those of copies still under way (written in
// pieces of at most 16 MiB), for a progress display.
unsigned long long BytesWritten();
// Open for a copy made ahead of its turn, callable from any thread: its
// temporary file has no name until it is committed, so that several can be
// open in one directory and a killed run leaves none behind. A device is
// refused (it would be written at once). Commit (and CommitAhead) then looks at the target
// again as Open would, the files committed before it having landed: the
// spelling of its name, whether it exists, its attributes; where that open
// would refuse it or write it as a device, or where the target is now the
// copy's source itself (by identity, links followed), it returns FALSE and
// keeps no reason, the target as it was. Win32 refuses every target, its
// AheadThreads() being 0.
INT OpenAhead(INT source, LPSTR fileName, LPOFSTRUCT openInfo);
// The same for a target in a folder this run made as the tree level was
// entered: the target is not looked at (it is staged as a new file, its
// folder's spelling found, its own name taken as given), so that no helper
// reads the folder while the files before it land there; Commit looks at
// it as for any copy made ahead, and also returns FALSE where a regular
// file of the copy's size and last write time is there by then, which the
// tree copy's own thread compares.
INT OpenAheadUnlooked(INT source, LPSTR fileName, LPOFSTRUCT openInfo);
// The folder a tree level's sources are read from by its copies made
// ahead, held open from the moment the level is entered, so that a helper
// reads an entry of that level wherever the current directory moves
// meanwhile. POSIX: a descriptor of the directory; Win32, which makes no
// copies ahead: nothing.
class SourceFolder {
public:
    // path as the current directory resolves it ("." for the current
    // directory itself).
    explicit SourceFolder(LPCSTR path);
    ~SourceFolder();
    SourceFolder(const SourceFolder&) = delete;
    SourceFolder& operator=(const SourceFolder&) = delete;

    std::intptr_t Handle() const { return m_handle; }

private:
    std::intptr_t m_handle;
};
// The read open of sys::LZOpenFileA for a copy made ahead, with the name
// sys::GetExpandedNameA gives the file in `expanded` ("" where it gives
// none), from the one open: `name` is an entry of `folder` as it was
// listed (at most 255 characters), opened by that name alone (no other
// letter case, no twin name); callable from any thread. A folder that
// could not be opened has no entries.
INT OpenSourceAhead(const SourceFolder& folder, LPCSTR name, LPOFSTRUCT openInfo, LPSTR expanded);
// Commit for a target opened by OpenAhead, on the tree copy's own thread
// in the file's turn: FALSE, keeping no reason and the target as it was,
// also where `sourcePath` (opened now as sys::LZOpenFileA would open it)
// is not the file the copy read, by device and number. So a copy made
// ahead lands only for the entry it was made from, whatever was renamed,
// swapped or entered meanwhile.
BOOL CommitAhead(INT target, LPCSTR sourcePath);

// A rollback's keeping of the file a commit replaces, in one step with the
// commit: the new file takes keptPath (in the target's own folder) and is
// then swapped with the file at the target's name, so that the file
// replaced stays under keptPath. Where what the swap took from the target
// is not the file `state` records (by volume, file and size), it is
// swapped back and the commit fails, the target as it was; once it is,
// `swapped` is called. Where the file system cannot swap two names,
// keepNow is called to keep the file by itself (FALSE: the commit fails)
// and the commit replaces as it does without.
struct Keeping {
    std::string keptPath;
    undo::KeptState state;
    std::function<BOOL()> keepNow;
    std::function<void()> swapped;
};
// What the commit of `target` (the name it was opened by) is to keep;
// FALSE: nothing. Called on the thread that commits.
using Keeper = std::function<BOOL(LPCSTR target, Keeping* keeping)>;
// TRUE where commits can keep the files they replace; Win32: FALSE, its
// files replaced being kept before they are opened.
BOOL CommitsKeep();
// The keeper of the commits that follow; none (an empty function) keeps
// nothing.
void SetKeeper(Keeper keeper);

// TRUE when path exists and is the file that the open source `source`
// reads, links followed, as files::IsSameFile tells for the name it was
// opened by. What it learns of path it hands out in *look, where given,
// for the Open of the same name.
BOOL IsSourceFile(INT source, LPCSTR path, HeldLook* look = nullptr);

}  // namespace stage
