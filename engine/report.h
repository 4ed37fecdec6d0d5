// What the update does, told as it happens to the listeners that start-up
// installs (the log, the progress line). Without a listener each call only
// counts. Calls may come from any thread.
#pragma once

#include <string>
#include <vector>

#include "platform/wintypes.h"

// What a stage has done so far.
struct StageTally {
    unsigned long long filesCopied = 0;
    unsigned long long filesExpanded = 0;  // of those copied, landed under an expanded name
    unsigned long long filesKept = 0;      // left alone in keep-existing mode
    unsigned long long filesUnchanged = 0;  // already as the copy would make them, left alone
    unsigned long long directoriesMade = 0;
    unsigned long long bytesWritten = 0;
    unsigned long long valuesWritten = 0;  // profile values
    unsigned long long filesDeleted = 0;
    unsigned long long filesMovedAside = 0;        // in use: replaced or deleted, the old file moved aside
    unsigned long long filesReplacedAtRestart = 0;  // in use: scheduled, and not among those copied
    unsigned long long filesDeletedAtRestart = 0;
};

// What became of one file or folder. The log, a dry run's plan and the
// report name each by its word (ChangeWord).
enum class Change {
    created,    // "new": a file that was not there
    replaced,   // "replaced"
    expanded,   // "expanded": landed under the name its compressed source records
    kept,       // "kept": left alone in keep-existing mode
    unchanged,  // "unchanged": already as the copy would make it
    madeDirectory,  // "mkdir"
    merged,     // "merged": a profile value written
    deleted,    // "deleted"
    restored,   // "restored": put back by a rollback
    removed,    // "removed": taken away by a rollback
};
LPCSTR ChangeWord(Change change);
// The line of one change: "new PATH", "expanded SOURCE -> PATH",
// "merged KEY into PATH", ...
std::string ChangeText(Change change, LPCSTR path, LPCSTR detail);

class CUpdateListener {
public:
    virtual ~CUpdateListener() = default;
    virtual void OnStageBegin(LPCSTR stage) = 0;
    // completed is FALSE when the stage ended the update.
    virtual void OnStageEnd(LPCSTR stage, const StageTally& tally, BOOL completed) = 0;
    // A file is about to be written; the tally is the stage's so far.
    virtual void OnFileBegin(LPCSTR stage, LPCSTR target, const StageTally& tally) = 0;
    // Something failed that the update does not check, and it goes on.
    virtual void OnWarning(LPCSTR /*text*/, LPCSTR /*reason*/) {}
    // A file was found in use, or what became of one: what, with the
    // system's reason for the refusal where there is one.
    virtual void OnInUse(LPCSTR /*path*/, LPCSTR /*what*/, LPCSTR /*reason*/) {}
    // Something the run tells of itself, such as a wait for its locks.
    virtual void OnNote(LPCSTR /*event*/, LPCSTR /*text*/) {}
    // One file or folder changed (or, in a plan, to be changed), in the
    // order done; detail is the source of an expansion, the key of a merge,
    // else "".
    virtual void OnChange(Change /*change*/, LPCSTR /*path*/, LPCSTR /*detail*/) {}
};

namespace report {

// Each event goes to every listener, in this order; calls are serialised.
// An empty list removes them.
void SetListeners(std::vector<CUpdateListener*> listeners);

// A run begins: nothing of an earlier one is pending.
void BeginRun();
void BeginStage(LPCSTR stage);
void EndStage(BOOL completed);

// Runs work() as one stage; its result, TRUE when the update goes on.
template <typename Work>
BOOL Stage(LPCSTR stage, Work work)
{
    BeginStage(stage);
    BOOL completed = work();
    EndStage(completed);
    return completed;
}

// From the copy machinery, each with its change (OnChange). A copy counts
// as expanded when the target's name differs from the source's; the
// change then names the source by its full path (a bare name joined to
// the SourceFolder). replaced: the commit took the place of an entry at
// the target's name, rather than making a new one.
void FileBegins(LPCSTR target);
void FileWritten(LPCSTR source, LPCSTR target, LONG bytes, BOOL replaced);
void FileUnchanged(LPCSTR target);
void FileKept(LPCSTR target);
void DirectoryMade(LPCSTR directory);
void ValueWritten();
// One delimiter definition, whose values landed together: one change.
void DefinitionMerged(LPCSTR key, LPCSTR file);
void FileDeleted(LPCSTR path);

// One change, told to every listener (OnChange).
void Changed(Change change, LPCSTR path, LPCSTR detail = "");

// Files in use: the first refusal, and what became of the file. Each is
// then told as the change it comes to: a copy moved aside or replaced at
// restart as replaced (or expanded), a library moved aside or deleted at
// restart as deleted; the in-use line before it says when.
void InUse(LPCSTR path, LPCSTR what, LPCSTR reason);
void FileMovedAside(LPCSTR source, LPCSTR target, LONG bytes);  // a copy that landed so
void LibraryMovedAside(LPCSTR path);                            // a deletion
void FileReplacedAtRestart(LPCSTR source, LPCSTR target, LONG bytes);
void FileDeletedAtRestart(LPCSTR path);
// TRUE once a file of this run waits for a restart to be replaced or
// deleted (a file moved aside does not: its new content is in place).
BOOL RestartPending();

// A failure whose result the update does not check, with the system's
// reason ("" for none); the update goes on as if it had not happened.
void Warning(LPCSTR text, LPCSTR reason);

// The folder a tree copy reads while the object lives (they nest), so that
// a message naming a source by its bare name is logged with its full path.
class SourceFolder {
public:
    explicit SourceFolder(LPCSTR folder);
    ~SourceFolder();
    SourceFolder(const SourceFolder&) = delete;
    SourceFolder& operator=(const SourceFolder&) = delete;

private:
    std::string m_outer;
};
// The full path of the source the next message of this thread names, for
// the log: a bare name joined to the folder above; "" for a full path,
// which the message shows itself.
void SetFailurePath(LPCSTR source);
// "" when none was set since the last take.
std::string TakeFailurePath();

// An event of the run besides its stages, for the log ("lock", ...).
void Note(LPCSTR event, LPCSTR text);

// The local time in ISO 8601 form, to the millisecond and with its offset
// from UTC: 2026-12-24T01:02:03.456+01:00.
std::string LocalTime();

// The operating system's reason for the failure whose message this thread
// shows next; taken, and so cleared, by the one who logs that message.
void SetFailureReason(LPCSTR reason);
// The reason the system kept for the call that just failed, set as above.
void KeepSystemReason();
// "" when none was set since the last take.
std::string TakeFailureReason();

}  // namespace report
