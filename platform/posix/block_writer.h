// Writers of the decoder's output blocks to a file descriptor: one that
// writes each block before it returns, and one that writes on a thread of
// its own while the next block is decoded.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/formats/szdd.h"

namespace posix {

// Adds to what stage::BytesWritten tells.
void CountWritten(long long bytes);

class FdWriter final : public szdd::Writer {
public:
    explicit FdWriter(int fd) : m_fd(fd) {}
    // The whole block, retried after an interruption; false with errno set.
    bool Write(const std::uint8_t* data, std::size_t size) override;

private:
    int m_fd;
};

// Each block is written on a second thread while the caller goes on, the
// blocks one at a time and in order: Write waits until the block before has
// been written, so a block is in use until the next call of Write or
// Finish returns. Once a write has failed, Write takes no more blocks and
// returns false with that write's errno. Where no thread can be started,
// the blocks are written before Write returns.
//
// A block takes about as long to write as the next one takes to decode, so
// each side waits briefly for the other before it sleeps: a thread woken
// for every block would be moved onto the other's processor.
//
// One expansion at a time has one: copies made ahead on helper threads run
// beside it already, and waiting briefly pays only where the other side has
// a processor of its own.
class BackgroundWriter final : public szdd::Writer {
public:
    // The process's background writer for `fd`, or null while another
    // expansion has it or where the process runs on one processor.
    static std::unique_ptr<BackgroundWriter> Claim(int fd);
    ~BackgroundWriter();
    BackgroundWriter(const BackgroundWriter&) = delete;
    BackgroundWriter& operator=(const BackgroundWriter&) = delete;

    bool Write(const std::uint8_t* data, std::size_t size) override;
    bool KeepsBlocks() const override { return true; }
    // Waits for the last block: true when every block was written, else
    // false with the failed write's errno.
    bool Finish();

private:
    explicit BackgroundWriter(int fd) : m_writer(fd) {}
    void Run();
    bool Start();
    bool WaitUntilIdle();

    FdWriter m_writer;
    std::mutex m_lock;
    std::condition_variable m_changed;
    // Set under m_lock; read without it while waiting briefly.
    std::atomic<bool> m_busy{false};  // a block is handed over and not yet written
    std::atomic<bool> m_stop{false};
    // The block handed over, set before m_busy; the result of the last
    // write, set before m_busy is cleared.
    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    bool m_failed = false;
    int m_error = 0;
    bool m_threadless = false;  // no thread could be started
    std::thread m_thread;
};

}  // namespace posix
