// The next files of a directory copied ahead on helper threads while the
// tree copy's own thread takes each in its turn, decides and commits it. A
// copy made ahead is opened, staged and filled, nothing more: it shows
// nothing, decides nothing and lands nowhere before its turn, so the update
// does what it does without helpers, in the same order.
//
// The protocol, which every rule below rests on:
// - Who. The tree copy's own thread lists a level, adds its files
//   (DirectoryAhead::Add), takes each copy in the listing's order (Take),
//   and alone shows, decides, commits and copies files itself. Helpers only
//   fill jobs: a source opened, a target staged without a name, the content
//   copied; they close the handles the own thread leaves them (Dispose).
// - Where a helper reads. From the level's source folder, held open from
//   the moment the level is entered (stage::SourceFolder), by the entry's
//   listed name alone: never from the current directory, which moves as
//   subdirectories are copied.
// - What lands. A copy is committed only in its file's turn, for the
//   target path the own thread computed, and only where its source is
//   still the entry of that name and its target is still what a staged
//   open would stage (stage::CommitAhead); otherwise nothing of it lands
//   and the own thread copies the file as without helpers. In a target
//   folder the run made as the level was entered, helpers look at no
//   target (no read of the folder while the own thread adds to it): the
//   commit's look alone decides, and leaves a target that may hold the
//   copy's bytes (its size and time) to the own thread to compare.
// - One level at a time. A level lists no entry past a subdirectory until
//   that subdirectory is done (copy_tree.cpp), so while one is copied its
//   parent holds no copies: copies made ahead are those of one window of
//   one level, which the descriptor budget of stage::AheadThreads counts.
// - Giving way. Before the own thread copies a file itself, every copy made
//   ahead in its directory is let go and no helper works there until more
//   files are added (CopiedAhead::GiveWay), so that its copy meets the disk
//   space and descriptors a copy one file at a time does.
// - Failure. A helper's failure leaves no copy and tells nothing; the own
//   thread then meets the failure itself and tells it. When the update
//   stops, or a level ends, the copies not taken are waited for and
//   removed, never committed (~DirectoryAhead); a killed run leaves none,
//   their files having no name.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/stage.h"
#include "platform/wintypes.h"

class CWinThread;
class DirectoryAhead;

// A staged target filled ahead, owned: closed, and its file gone, unless
// committed first.
struct CopiedAhead {
    CopiedAhead() = default;
    ~CopiedAhead();
    CopiedAhead(const CopiedAhead&) = delete;
    CopiedAhead& operator=(const CopiedAhead&) = delete;
    // This one's target closed, other's taken over.
    void Take(CopiedAhead& other);

    BOOL IsMade() const { return target >= 0; }
    // Before the tree copy's own thread copies the file itself: this copy
    // and every other copy made ahead in its directory are let go, with no
    // helper at work there until more files are added, so that its copy
    // meets the disk space and descriptors a copy one file at a time does.
    void GiveWay();

    INT target = -1;     // the staged handle, or -1 when no copy was made
    LONG bytes = 0;      // LZCopy's result
    std::string expanded;  // GetExpandedNameA's name for a source ending in '_'
    std::string targetPath;
    DirectoryAhead* directory = nullptr;  // where it was taken from
};

struct AheadJob;

// The helper threads of one tree copy, started at the first file queued;
// none where stage::AheadThreads() is 0 or none can be started.
class CopyAheadPool {
public:
    CopyAheadPool();
    ~CopyAheadPool();  // waits for its threads to end
    CopyAheadPool(const CopyAheadPool&) = delete;
    CopyAheadPool& operator=(const CopyAheadPool&) = delete;

    BOOL IsActive() const { return m_wanted > 0; }
    // How many entries of a directory are read ahead of the one in hand.
    std::size_t Window() const { return 8 * static_cast<std::size_t>(m_wanted); }

private:
    friend class DirectoryAhead;
    static UINT Run(LPVOID pool);
    void Work();
    void Start();

    unsigned m_wanted;
    BOOL m_started = FALSE;
    BOOL m_stopping = FALSE;
    std::vector<CWinThread*> m_threads;
    std::mutex m_lock;
    std::condition_variable m_queued;    // a job queued, or the pool stopping
    std::condition_variable m_finished;  // a job done
    std::deque<AheadJob*> m_queue;
    std::vector<INT> m_closing;  // handles left to the helpers to close
};

// The copies made ahead for the files of one directory, which is the
// current directory when this is made; taken in the order they were added.
// targetDirMade: the target directory was made by this run as the level
// was entered, so that it holds nothing but the level's own files.
class DirectoryAhead {
public:
    DirectoryAhead(CopyAheadPool& pool, LPCSTR targetDir, BOOL keepExisting, BOOL targetDirMade);
    // Waits for the helpers busy with its files; every copy not taken is
    // removed, never committed.
    ~DirectoryAhead();
    DirectoryAhead(const DirectoryAhead&) = delete;
    DirectoryAhead& operator=(const DirectoryAhead&) = delete;

    void Add(LPCSTR name);
    // The oldest file's copy, waiting while a helper makes it. Where no
    // helper could be started, a file queued is begun by none: *copy then
    // holds none, as it does when the copy failed.
    void Take(CopiedAhead* copy);
    // The copy's handle, committed or not, closed by a helper when it next
    // looks for work, which spares the tree copy's thread that call.
    void Dispose(CopiedAhead& copy);
    // Every copy not yet taken let go, none begun, and those left to the
    // helpers to close closed.
    void LetGoAll();

private:
    // The queued files withdrawn, and those begun waited for.
    void Settle(std::unique_lock<std::mutex>& hold);

    CopyAheadPool& m_pool;
    stage::SourceFolder m_source{"."};
    std::string m_targetDir;
    BOOL m_keepExisting;
    BOOL m_targetDirMade;
    std::deque<AheadJob> m_jobs;
};
