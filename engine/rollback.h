// /ROLLBACK: the whole update lands or none of it does. Before each change
// the run appends to its journal, in the installation directory
// (.wdk-journal~<pid>-<n>), what it is about to do, made durable before the
// change (a tree copy's targets are recorded ahead of it, in groups that
// each wait for the disk once): a file about to be replaced or deleted is first kept under a
// second name in its own folder (.wdk-kept~<pid>-<n>, a hard link, else a
// copy) with its identity, mode, owner, times and attributes; a file or
// folder about to be made is recorded as new. A sequence that ends early,
// or a run that is closed, undoes every change in reverse order; a run
// killed outright is undone by the next start, before anything else.
#pragma once

#include <memory>
#include <vector>

#include "platform/cstring.h"
#include "platform/wintypes.h"
#include "tree_ahead.h"

void SetRollback(BOOL rollback);
BOOL RollbackAsked();

// What an undo came to.
enum class UndoResult {
    complete,    // every change undone, journal and kept files removed
    incomplete,  // something left, logged a line a file; the journal stays
};

// The journal of one run. Hooks below reach the one that is open.
class CRunJournal {
public:
    CRunJournal() = default;
    // Closes the journal; Commit or Undo decide what becomes of it.
    ~CRunJournal();
    CRunJournal(const CRunJournal&) = delete;
    CRunJournal& operator=(const CRunJournal&) = delete;

    // Makes the journal in the installation directory and makes it the one
    // the hooks write to. FALSE once the reason has been shown.
    BOOL Open(const CString& systemDir);
    // The update landed: the kept files and the journal are removed.
    void Commit();
    // Every change recorded undone, in reverse order, and logged.
    UndoResult Undo();
};

namespace journal {

// Before a file at path is written, replaced or deleted: kept when it is
// there, else recorded as new. TRUE to go on (also without a journal); FALSE
// when the change must not be made: the journal could not record it (shown
// once), or the run was asked to close.
BOOL BeforeWrite(LPCSTR path);
// The same before a copy lands at path: a file there may be kept by the
// copy's commit (stage.h), as it replaces it.
BOOL BeforeCopy(LPCSTR path);
// Before a file at path is deleted: kept when it is there.
BOOL BeforeDelete(LPCSTR path);
// Before the folder at path is made: recorded as new when it is absent.
BOOL BeforeMakeDirectory(LPCSTR path);
// TRUE once the journal could not be written or the run was asked to close:
// the update must stop.
BOOL MustStop();
// TRUE once the journal could not record or keep a change; the reason has
// been shown.
BOOL Failed();
// The program is closing: a run under /ROLLBACK stops at its next change
// and undoes what it did. From any thread; without a journal, nothing.
void AskToStop();
BOOL StopAsked();

// While one lives, the copy of a tree from sourceDir to targetDir has what
// it is going to write recorded ahead of it (tree_ahead.h), in growing
// groups, each on disk with one wait before the first change under it. A
// target the copy comes to that the group did not foresee, or that changed
// since it was recorded, is recorded in its turn as without it.
class TreeRecords {
public:
    TreeRecords(LPCSTR sourceDir, LPCSTR targetDir, BOOL keepExisting);
    ~TreeRecords();
    TreeRecords(const TreeRecords&) = delete;
    TreeRecords& operator=(const TreeRecords&) = delete;

private:
    std::unique_ptr<TreeAhead> m_tree;
};

// The listing of the source folder sourceDir that the records of the tree
// being copied were made from, for the copy to go by, so that the folder is
// read once; null where there is none.
std::shared_ptr<const SourceListing> ListingAhead(LPCSTR sourceDir);

}  // namespace journal

// At the start of a run, holding its locks: every journal that a run left
// in the installation directory, undone (or, where that run had landed,
// cleared away), and logged. FALSE when one is refused (not owned by the
// running user or root, an entry outside `roots`, the directories the update
// writes, a kept file that is not the one recorded) or leaves something: it
// then stays for a person or the next start, and the run must not go on.
BOOL FinishLeftRuns(const CString& systemDir, const std::vector<CString>& roots);
