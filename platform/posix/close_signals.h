// The signals that ask the program to close, held back from the calling
// thread for the life of the object: a thread started meanwhile inherits
// the mask, so those signals reach the message loop and never interrupt
// its work.
#pragma once

#include <signal.h>

namespace posix {

class BlockedCloseSignals {
public:
    BlockedCloseSignals()
    {
        sigset_t blocked;
        sigemptyset(&blocked);
        for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&blocked, signal);
        pthread_sigmask(SIG_BLOCK, &blocked, &m_previous);
    }
    ~BlockedCloseSignals() { pthread_sigmask(SIG_SETMASK, &m_previous, nullptr); }
    BlockedCloseSignals(const BlockedCloseSignals&) = delete;
    BlockedCloseSignals& operator=(const BlockedCloseSignals&) = delete;

private:
    sigset_t m_previous;
};

}  // namespace posix
