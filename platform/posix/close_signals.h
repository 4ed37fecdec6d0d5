// The signals that ask the program to close, held back from the calling
// thread for the life of the object: a thread started meanwhile inherits
// the mask, so those signals reach the message loop and never interrupt
// its work.
#pragma once

#include <signal.h>

namespace posix {

// The signals that stand for closing the main window, with their names.
constexpr struct {
    int number;
    const char* name;
} kCloseSignals[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGQUIT, "SIGQUIT"}};

class BlockedCloseSignals {
public:
    BlockedCloseSignals()
    {
        sigset_t blocked;
        sigemptyset(&blocked);
        for (const auto& signal : kCloseSignals) sigaddset(&blocked, signal.number);
        pthread_sigmask(SIG_BLOCK, &blocked, &m_previous);
    }
    ~BlockedCloseSignals() { pthread_sigmask(SIG_SETMASK, &m_previous, nullptr); }
    BlockedCloseSignals(const BlockedCloseSignals&) = delete;
    BlockedCloseSignals& operator=(const BlockedCloseSignals&) = delete;

private:
    sigset_t m_previous;
};

}  // namespace posix
