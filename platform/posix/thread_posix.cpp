// Worker threads: a thread created suspended waits for ResumeThread before
// it calls its procedure. Its handle tells, without waiting, whether it has
// ended, and its end wakes a thread waiting for messages. Close signals are
// blocked in workers so that they reach the loop and never interrupt a copy.
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/afx.h"
#include "platform/afx_backend.h"
#include "close_signals.h"
#include "message_queue.h"

namespace {

struct ThreadState {
    std::mutex lock;
    std::condition_variable changed;
    bool suspended = false;
    bool finished = false;
    std::thread thread;
};

// The handles not yet closed, so that a closed one is refused as Windows
// refuses it (WAIT_FAILED), never read. A call on a handle holds its state,
// as a wait holds a Windows object, so that the handle closed meanwhile
// (by a thread that deletes itself as it ends) frees the state only after
// the call. Never destroyed: such a thread may still be ending while the
// process exits and runs its static destructors.
using HeldState = std::shared_ptr<ThreadState>;
std::mutex g_handlesLock;
std::map<HANDLE, HeldState>& Handles()
{
    static auto* const handles = new std::map<HANDLE, HeldState>;
    return *handles;
}

HeldState StateOf(HANDLE handle)
{
    std::lock_guard<std::mutex> hold(g_handlesLock);
    auto found = Handles().find(handle);
    return found != Handles().end() ? found->second : nullptr;
}

// The state, once its handle is closed.
HeldState TakeClosedState(HANDLE handle)
{
    std::lock_guard<std::mutex> hold(g_handlesLock);
    auto found = Handles().find(handle);
    if (found == Handles().end()) return nullptr;
    HeldState state = std::move(found->second);
    Handles().erase(found);
    return state;
}

void MarkFinished(ThreadState* state)
{
    {
        std::lock_guard<std::mutex> hold(state->lock);
        state->finished = true;
    }
    state->changed.notify_all();
}

void RunThread(CWinThread* object, ThreadState* state, AFX_THREADPROC proc, LPVOID param)
{
    {
        std::unique_lock<std::mutex> hold(state->lock);
        state->changed.wait(hold, [state] { return !state->suspended; });
    }
    proc(param);
    if (object->m_bAutoDelete) {
        // Nobody else holds the object; a call on the handle may still
        // hold the state.
        HeldState ownState = TakeClosedState(state);
        object->m_hThread = nullptr;
        std::unique_ptr<CWinThread>(object).reset();
        state->thread.detach();
        MarkFinished(state);
        return;
    }
    MarkFinished(state);
    posix::WakeWaiters();
}

}  // namespace

CWinThread* afx_backend::BeginThread(AFX_THREADPROC proc, LPVOID param, int, UINT, DWORD createFlags)
{
    auto object = std::make_unique<CWinThread>();
    auto state = std::make_unique<ThreadState>();
    state->suspended = (createFlags & CREATE_SUSPENDED) != 0;
    object->m_hThread = state.get();
    try {
        posix::BlockedCloseSignals inherited;
        // The new thread waits for this lock, so it sees its std::thread.
        std::lock_guard<std::mutex> hold(state->lock);
        state->thread = std::thread(RunThread, object.get(), state.get(), proc, param);
        // From here the handle owns the state: the object's destructor, or
        // the thread's end for an object that deletes itself.
        {
            std::lock_guard<std::mutex> holdHandles(g_handlesLock);
            HANDLE handle = state.get();
            Handles().emplace(handle, HeldState(std::move(state)));
        }
        return object.release();
    } catch (const std::system_error&) {
        object->m_hThread = nullptr;
        throw CException();
    }
}

// Closing the handle of a thread that still runs waits for it to end.
CWinThread::~CWinThread()
{
    HeldState state = TakeClosedState(m_hThread);
    if (!state) return;
    if (state->thread.joinable()) state->thread.join();
}

DWORD sys::ResumeThread(HANDLE thread)
{
    HeldState state = StateOf(thread);
    if (!state) return static_cast<DWORD>(-1);
    DWORD previous;
    {
        std::lock_guard<std::mutex> hold(state->lock);
        previous = state->suspended ? 1 : 0;
        state->suspended = false;
    }
    state->changed.notify_all();
    return previous;
}

DWORD sys::WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    HeldState state = StateOf(handle);
    if (!state) return WAIT_FAILED;
    std::unique_lock<std::mutex> hold(state->lock);
    auto ended = [state] { return state->finished; };
    if (milliseconds == INFINITE)
        state->changed.wait(hold, ended);
    else
        state->changed.wait_for(hold, std::chrono::milliseconds(milliseconds), ended);
    return state->finished ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

DWORD sys::MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL, DWORD milliseconds, DWORD)
{
    HeldState state = count == 1 ? StateOf(handles[0]) : nullptr;
    if (!state) return WAIT_FAILED;
    auto ended = [state] {
        std::lock_guard<std::mutex> hold(state->lock);
        return state->finished;
    };
    int timeoutMs = milliseconds == INFINITE ? -1 : static_cast<int>(milliseconds);
    switch (posix::WaitForMessageOr(ended, timeoutMs)) {
    case posix::Woken::Ready:
        return WAIT_OBJECT_0;
    case posix::Woken::Message:
        return WAIT_OBJECT_0 + 1;
    case posix::Woken::TimedOut:
        break;
    }
    return WAIT_TIMEOUT;
}
