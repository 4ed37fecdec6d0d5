/*
 * Blocks reach the descriptor directly through FdWriter, or through a second thread that uses the
 * same FdWriter. Write waits for m_busy to clear, stores the block and sets m_busy; Run then
 * writes the block, records any failure and clears m_busy. The flag passes the plain block and
 * error fields from one side to the other, so they need no lock.
 */
#include "block_writer.h"

#include <errno.h>
#include <sched.h>

#include <chrono>
#include <system_error>

#include "close_signals.h"
#include "platform/stage.h"
#include "system_calls.h"

namespace posix {

namespace {

// How long a side waits for the other before it sleeps: about two blocks'
// writing time.
constexpr std::chrono::microseconds kBriefWait(100);

std::atomic<bool> g_claimed{false};
std::atomic<unsigned long long> g_bytesWritten{0};

// True once `done` holds, or false once kBriefWait has passed. The clock is
// read once every few pauses: a read costs more than a pause.
template <typename Done>
bool WaitBriefly(Done done)
{
    constexpr unsigned kPausesPerLook = 32;
    auto until = std::chrono::steady_clock::now() + kBriefWait;
    for (unsigned spins = 1;; ++spins) {
        if (done()) return true;
        if (spins % kPausesPerLook == 0 && std::chrono::steady_clock::now() >= until) return false;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
}

}  // namespace

void CountWritten(long long bytes)
{
    // A negative result would wrap to a huge unsigned count. Relaxed order is enough, as the total
    // guards no other data.
    if (bytes > 0) g_bytesWritten.fetch_add(static_cast<unsigned long long>(bytes), std::memory_order_relaxed);
}

}  // namespace posix

unsigned long long stage::BytesWritten() { return posix::g_bytesWritten.load(std::memory_order_relaxed); }

namespace posix {

bool FdWriter::Write(const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        ssize_t count = calls::Write(m_fd, data, size);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        CountWritten(count);
        // A short write goes on from where it stopped: 1000 of 4096 bytes taken leaves 3096 for
        // the next turn.
        data += count;
        size -= static_cast<std::size_t>(count);
    }
    return true;
}

std::unique_ptr<BackgroundWriter> BackgroundWriter::Claim(int fd)
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0 || CPU_COUNT(&set) < 2) return nullptr;
    // One atomic step tests and takes the claim, so two callers at once cannot both get a writer.
    if (g_claimed.exchange(true)) return nullptr;
    return std::unique_ptr<BackgroundWriter>(new BackgroundWriter(fd));
}

BackgroundWriter::~BackgroundWriter()
{
    if (m_thread.joinable()) {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    // Released only after the join, so a new writer's thread cannot overlap this one's.
    g_claimed = false;
}

bool BackgroundWriter::Start()
{
    try {
        BlockedCloseSignals inherited;
        m_thread = std::thread(&BackgroundWriter::Run, this);
        return true;
    } catch (const std::system_error&) {
        m_threadless = true;
        return false;
    }
}

// False, with errno set, once a write has failed.
bool BackgroundWriter::WaitUntilIdle()
{
    if (!WaitBriefly([this] { return !m_busy.load(std::memory_order_acquire); })) {
        std::unique_lock<std::mutex> hold(m_lock);
        // m_busy changes under m_lock, so no change can slip in between this test and the sleep
        // and leave the wait without its wake-up.
        m_changed.wait(hold, [this] { return !m_busy.load(std::memory_order_acquire); });
    }
    // m_failed is never reset, so a failure also answers later calls.
    if (!m_failed) return true;
    errno = m_error;
    return false;
}

bool BackgroundWriter::Write(const std::uint8_t* data, std::size_t size)
{
    if (!WaitUntilIdle()) return false;
    // The thread starts with the first block; a failed start is remembered and not tried again.
    if (m_threadless || (!m_thread.joinable() && !Start())) {
        if (m_writer.Write(data, size)) return true;
        m_failed = true;
        m_error = errno;
        return false;
    }
    m_data = data;
    m_size = size;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_busy.store(true, std::memory_order_release);
    }
    m_changed.notify_all();
    return true;
}

bool BackgroundWriter::Finish() { return WaitUntilIdle(); }

void BackgroundWriter::Run()
{
    auto handed = [this] { return m_busy.load(std::memory_order_acquire) || m_stop.load(); };
    for (;;) {
        if (!WaitBriefly(handed)) {
            std::unique_lock<std::mutex> hold(m_lock);
            m_changed.wait(hold, handed);
        }
        // m_busy is tested before stopping, so a block handed over just before destruction is
        // still written.
        if (!m_busy.load(std::memory_order_acquire)) return;
        // A write that returns 0 sets no errno, and an older value would be recorded as its
        // reason.
        errno = 0;
        bool written = m_writer.Write(m_data, m_size);
        if (!written) {
            m_failed = true;
            m_error = errno;
        }
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_busy.store(false, std::memory_order_release);
        }
        m_changed.notify_all();
    }
}

}  // namespace posix
