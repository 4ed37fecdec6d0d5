#include "copy_ahead.h"

#include <algorithm>
#include <cstring>

#include "paths.h"
#include "platform/afx.h"
#include "platform/landing.h"
#include "platform/stage.h"
#include "platform/sys.h"
#include "writes.h"

struct AheadJob {
    enum class State { queued, running, done };

    AheadJob(const DirectoryAhead* owner, LPCSTR name, const stage::SourceFolder& sourceDir,
             const std::string& targetDir, BOOL keepExisting, BOOL targetDirMade)
        : owner(owner), name(name), sourceDir(sourceDir), targetDir(targetDir), keepExisting(keepExisting),
          targetDirMade(targetDirMade)
    {
    }

    const DirectoryAhead* owner;
    std::string name;  // the source, an entry of sourceDir
    const stage::SourceFolder& sourceDir;
    const std::string& targetDir;
    BOOL keepExisting;
    BOOL targetDirMade;
    State state = State::queued;
    CopiedAhead copy;
};

CopiedAhead::~CopiedAhead()
{
    if (target >= 0) sys::LZClose(target);
}

void CopiedAhead::Take(CopiedAhead& other)
{
    if (target >= 0) sys::LZClose(target);
    target = other.target;
    bytes = other.bytes;
    expanded.swap(other.expanded);
    targetPath.swap(other.targetPath);
    other.target = -1;
}

void CopiedAhead::GiveWay()
{
    if (target >= 0) sys::LZClose(target);
    target = -1;
    if (directory) directory->LetGoAll();
}

namespace {

// What a helper does for one file: what the tree copy's own thread would
// do up to the commit, with nothing shown. Any failure leaves no copy, and
// that thread then copies the file itself, telling what fails.
void Fill(AheadJob& job)
{
    const std::string& name = job.name;
    OFSTRUCT info = {};
    char expanded[kMaxPath + 1];
    INT source = stage::OpenSourceAhead(job.sourceDir, name.c_str(), &info, expanded);
    if (source < 0) return;
    std::string targetName = name;
    if (EndsWithUnderscore(name.c_str()) && expanded[0] != '\0') {
        targetName = expanded;
        job.copy.expanded = expanded;
    }
    std::string targetPath = job.targetDir + "\\" + targetName;
    // A target to keep, or one that may be unchanged, is left to the tree
    // copy's own thread, which compares its bytes in its turn and writes
    // nothing for it where they are equal. A folder this run has made holds
    // only what the files before it left, which the commit looks at: its
    // targets are not looked at here, so that no helper reads the folder
    // while the tree copy's thread adds to it.
    stage::HeldLook look;
    if (!PathFits(targetPath.c_str()) ||
        (!job.targetDirMade && ((job.keepExisting && sys::_access(targetPath.c_str(), 0) == 0) ||
                                landing::HasSizeAndTime(source, targetPath.c_str(), &look)))) {
        sys::LZClose(source);
        return;
    }
    INT target = job.targetDirMade ? stage::OpenAheadUnlooked(source, &targetPath[0], &info)
                                    : stage::OpenAhead(source, &targetPath[0], &info);
    if (target < 0) {
        sys::LZClose(source);
        return;
    }
    LONG bytes = sys::LZCopy(source, target);
    sys::LZClose(source);
    if (bytes < 0) {
        sys::LZClose(target);
        return;
    }
    job.copy.target = target;
    job.copy.bytes = bytes;
    job.copy.targetPath = targetPath;
}

}  // namespace

// A dry run stages nothing, so copies nothing ahead.
CopyAheadPool::CopyAheadPool() : m_wanted(IsDryRun() ? 0 : stage::AheadThreads()) {}

CopyAheadPool::~CopyAheadPool()
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_stopping = TRUE;
    }
    m_queued.notify_all();
    for (CWinThread* thread : m_threads) {
        sys::WaitForSingleObject(thread->m_hThread, INFINITE);
        delete thread;
    }
    for (INT handle : m_closing) sys::LZClose(handle);
}

// A helper that cannot be started is done without; with none, every file
// queued is taken before it is begun.
void CopyAheadPool::Start()
{
    m_started = TRUE;
    for (unsigned i = 0; i < m_wanted; ++i) {
        CWinThread* thread = nullptr;
        try {
            thread = AfxBeginThread(Run, this, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
        } catch (const CException&) {
            thread = nullptr;
        }
        if (!thread) break;
        thread->m_bAutoDelete = FALSE;
        m_threads.push_back(thread);
        sys::ResumeThread(thread->m_hThread);
    }
}

UINT CopyAheadPool::Run(LPVOID pool)
{
    static_cast<CopyAheadPool*>(pool)->Work();
    return 0;
}

void CopyAheadPool::Work()
{
    std::unique_lock<std::mutex> hold(m_lock);
    for (;;) {
        m_queued.wait(hold, [this] { return m_stopping || !m_queue.empty(); });
        if (m_stopping) return;
        if (!m_closing.empty()) {
            std::vector<INT> closing;
            closing.swap(m_closing);
            hold.unlock();
            for (INT handle : closing) sys::LZClose(handle);
            hold.lock();
            continue;
        }
        AheadJob* job = m_queue.front();
        m_queue.pop_front();
        job->state = AheadJob::State::running;
        hold.unlock();
        Fill(*job);
        hold.lock();
        job->state = AheadJob::State::done;
        m_finished.notify_all();
    }
}

DirectoryAhead::DirectoryAhead(CopyAheadPool& pool, LPCSTR targetDir, BOOL keepExisting, BOOL targetDirMade)
    : m_pool(pool), m_targetDir(targetDir), m_keepExisting(keepExisting), m_targetDirMade(targetDirMade)
{
}

DirectoryAhead::~DirectoryAhead()
{
    std::unique_lock<std::mutex> hold(m_pool.m_lock);
    Settle(hold);
}

void DirectoryAhead::Settle(std::unique_lock<std::mutex>& hold)
{
    auto mine = [this](AheadJob* job) { return job->owner == this; };
    auto& queue = m_pool.m_queue;
    queue.erase(std::remove_if(queue.begin(), queue.end(), mine), queue.end());
    m_pool.m_finished.wait(hold, [this] {
        return std::none_of(m_jobs.begin(), m_jobs.end(),
                            [](const AheadJob& job) { return job.state == AheadJob::State::running; });
    });
}

void DirectoryAhead::LetGoAll()
{
    // Closed once the lock is let go.
    std::deque<CopiedAhead> dropped;
    std::vector<INT> closing;
    std::unique_lock<std::mutex> hold(m_pool.m_lock);
    Settle(hold);
    for (AheadJob& job : m_jobs) {
        job.state = AheadJob::State::done;
        dropped.emplace_back();
        dropped.back().Take(job.copy);
    }
    closing.swap(m_pool.m_closing);
    hold.unlock();
    for (INT handle : closing) sys::LZClose(handle);
}

void DirectoryAhead::Add(LPCSTR name)
{
    {
        std::lock_guard<std::mutex> hold(m_pool.m_lock);
        if (!m_pool.m_started) m_pool.Start();
        m_jobs.emplace_back(this, name, m_source, m_targetDir, m_keepExisting, m_targetDirMade);
        m_pool.m_queue.push_back(&m_jobs.back());
    }
    m_pool.m_queued.notify_one();
}

void DirectoryAhead::Dispose(CopiedAhead& copy)
{
    if (!copy.IsMade()) return;
    std::lock_guard<std::mutex> hold(m_pool.m_lock);
    if (m_pool.m_threads.empty()) return;  // closed by the copy itself
    m_pool.m_closing.push_back(copy.target);
    copy.target = -1;
}

void DirectoryAhead::Take(CopiedAhead* copy)
{
    std::unique_lock<std::mutex> hold(m_pool.m_lock);
    AheadJob& job = m_jobs.front();
    copy->directory = this;
    // With helpers a file queued is theirs: copied on this thread, it would
    // have every copy they made let go (CopiedAhead::GiveWay).
    if (job.state == AheadJob::State::queued && m_pool.m_threads.empty()) {
        auto& queue = m_pool.m_queue;
        auto queued = std::find(queue.begin(), queue.end(), &job);
        if (queued != queue.end()) queue.erase(queued);
    } else {
        m_pool.m_finished.wait(hold, [&job] { return job.state == AheadJob::State::done; });
        copy->Take(job.copy);
    }
    m_jobs.pop_front();
}
