// The native floors of bench/tree_copy.sh: the least a tree copy can do and
// still keep what the program keeps, each the plainest loop of its kind.
//
//   staged   one thread; each file as `cp` copies it (open, fstat, one
//            copy_file_range, times), written under a temporary name and
//            renamed onto its own, as a replaced file is staged;
//   kept     staged, and each file there first kept under a second name
//            (a hard link) beside it, the names all removed at the end:
//            what a run that can be undone adds to each replaced file;
//   swapped  each file written under a second name, its writing to the
//            disk started (as ext4 starts it for a file renamed over
//            another), and swapped with the file there in one call
//            (RENAME_EXCHANGE), which leaves the old file under that name,
//            the names all removed at the end: keeping each replaced file
//            as the program does, without a link of its own;
//   unnamed  one thread; each file staged with no name (O_TMPFILE) and
//            linked in under its own, as a new file can be;
//   threads  N threads, one file each at a time, created under its own name
//            (no staging): a plain parallel copy.
//
// Directories are made by the walking thread before their files are handed
// out. Source names beginning with a dot are skipped, as the program skips
// them.
//
// usage: floor_copy staged|kept|swapped|unnamed|threads[=N] SOURCE TARGET
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

enum class Mode { kStaged, kKept, kSwapped, kUnnamed, kThreads };

struct Job {
    std::shared_ptr<int> sourceDir;  // descriptors of the two directories,
    std::shared_ptr<int> targetDir;  // closed with their last file
    std::string name;
};

// The second names of kept files, removed once the copy is done.
std::vector<std::pair<std::shared_ptr<int>, std::string>> g_kept;

bool KeepOld(const Job& job)
{
    std::string kept = ".floor-kept~" + std::to_string(g_kept.size());
    if (linkat(*job.targetDir, job.name.c_str(), *job.targetDir, kept.c_str(), 0) != 0) return errno == ENOENT;
    g_kept.emplace_back(job.targetDir, kept);
    return true;
}

bool RemoveKept()
{
    bool ok = true;
    for (const auto& kept : g_kept) ok = unlinkat(*kept.first, kept.second.c_str(), 0) == 0 && ok;
    g_kept.clear();
    return ok;
}

std::shared_ptr<int> Descriptor(int fd)
{
    return std::shared_ptr<int>(new int(fd), [](int* p) {
        close(*p);
        delete p;
    });
}

bool Fill(int in, int out, const struct stat& info)
{
    for (off_t left = info.st_size; left > 0;) {
        ssize_t moved = copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(left), 0);
        if (moved <= 0) return false;
        left -= moved;
    }
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    return futimens(out, times) == 0;
}

bool CopyOne(Mode mode, const Job& job)
{
    int in = openat(*job.sourceDir, job.name.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    struct stat info;
    bool ok = fstat(in, &info) == 0;
    mode_t bits = info.st_mode & 07777;
    int dir = *job.targetDir;
    if (ok && mode == Mode::kThreads) {
        int out = openat(dir, job.name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, bits);
        ok = out >= 0 && Fill(in, out, info);
        if (out >= 0) close(out);
    } else if (ok && mode == Mode::kSwapped) {
        std::string kept = ".floor-kept~" + std::to_string(g_kept.size());
        int out = openat(dir, kept.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, bits);
        ok = out >= 0 && Fill(in, out, info);
        if (ok) sync_file_range(out, 0, 0, SYNC_FILE_RANGE_WRITE);
        if (out >= 0) close(out);
        if (ok && renameat2(dir, kept.c_str(), dir, job.name.c_str(), RENAME_EXCHANGE) == 0) {
            g_kept.emplace_back(job.targetDir, kept);
        } else {
            ok = ok && errno == ENOENT && renameat(dir, kept.c_str(), dir, job.name.c_str()) == 0;
        }
    } else if (ok && (mode == Mode::kStaged || mode == Mode::kKept)) {
        static thread_local unsigned serial = 0;
        std::string temporary = ".floor~" + std::to_string(gettid()) + "." + std::to_string(serial++);
        int out = openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, bits);
        ok = out >= 0 && Fill(in, out, info);
        if (out >= 0) close(out);
        ok = ok && (mode != Mode::kKept || KeepOld(job));
        ok = ok && renameat(dir, temporary.c_str(), dir, job.name.c_str()) == 0;
    } else if (ok) {
        int out = openat(dir, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, bits);
        ok = out >= 0 && Fill(in, out, info);
        std::string self = "/proc/self/fd/" + std::to_string(out);
        ok = ok && linkat(AT_FDCWD, self.c_str(), dir, job.name.c_str(), AT_SYMLINK_FOLLOW) == 0;
        if (out >= 0) close(out);
    }
    close(in);
    return ok;
}

class Pool {
public:
    Pool(Mode mode, unsigned threads) : m_mode(mode)
    {
        for (unsigned i = 0; i < threads; ++i) m_threads.emplace_back([this] { Work(); });
    }
    // Runs the job at once where there are no threads.
    void Add(Job job)
    {
        if (m_threads.empty()) {
            if (!CopyOne(m_mode, job)) m_failed = true;
            return;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.push_back(std::move(job));
        m_ready.notify_one();
    }
    bool Finish()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_ready.notify_all();
        for (std::thread& thread : m_threads) thread.join();
        return !m_failed;
    }

private:
    void Work()
    {
        for (;;) {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_ready.wait(lock, [this] { return m_done || !m_jobs.empty(); });
            if (m_jobs.empty()) return;
            Job job = std::move(m_jobs.front());
            m_jobs.pop_front();
            lock.unlock();
            if (!CopyOne(m_mode, job)) m_failed = true;
        }
    }

    Mode m_mode;
    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<Job> m_jobs;
    bool m_done = false;
    std::atomic<bool> m_failed{false};
};

bool Walk(Pool& pool, std::shared_ptr<int> sourceDir, std::shared_ptr<int> targetDir)
{
    DIR* listing = fdopendir(dup(*sourceDir));
    if (!listing) return false;
    bool ok = true;
    while (struct dirent* entry = readdir(listing)) {
        if (entry->d_name[0] == '.') continue;
        if (entry->d_type == DT_DIR) {
            mkdirat(*targetDir, entry->d_name, 0777);
            int from = openat(*sourceDir, entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            int to = openat(*targetDir, entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ok = from >= 0 && to >= 0 && Walk(pool, Descriptor(from), Descriptor(to)) && ok;
        } else {
            pool.Add({sourceDir, targetDir, entry->d_name});
        }
    }
    closedir(listing);
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: floor_copy staged|kept|swapped|unnamed|threads[=N] SOURCE TARGET\n");
        return 2;
    }
    Mode mode = Mode::kStaged;
    unsigned threads = 0;
    if (std::strcmp(argv[1], "kept") == 0) {
        mode = Mode::kKept;
    } else if (std::strcmp(argv[1], "swapped") == 0) {
        mode = Mode::kSwapped;
    } else if (std::strcmp(argv[1], "unnamed") == 0) {
        mode = Mode::kUnnamed;
    } else if (std::strncmp(argv[1], "threads", 7) == 0) {
        mode = Mode::kThreads;
        threads = argv[1][7] == '=' ? static_cast<unsigned>(std::atoi(argv[1] + 8)) : 4;
    } else if (std::strcmp(argv[1], "staged") != 0) {
        std::fprintf(stderr, "floor_copy: unknown mode %s\n", argv[1]);
        return 2;
    }
    mkdir(argv[3], 0777);
    int source = open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int target = open(argv[3], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (source < 0 || target < 0) {
        std::perror("floor_copy");
        return 1;
    }
    Pool pool(mode, threads);
    bool walked = Walk(pool, Descriptor(source), Descriptor(target));
    bool copied = pool.Finish() && walked;
    return RemoveKept() && copied ? 0 : 1;
}
