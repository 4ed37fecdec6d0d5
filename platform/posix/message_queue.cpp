/*
 * Keeps the posted messages in order and maps window handles to their CWnd objects. One mutex
 * guards the queue, the table and both post counters, and one condition variable wakes both Take
 * and WaitForMessageOr. A message is accepted only while its window is registered.
 */
#include "message_queue.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

namespace {

std::mutex g_lock;
std::condition_variable g_posted;
std::deque<posix::Message> g_queue;
std::map<HWND, CWnd*> g_windows;
// Starts at 1 so that no handle is null; ids only count up, so a stale handle does not find a
// newer window.
std::uintptr_t g_nextWindowId = 1;
// Posts so far, and how many of them the last Take had seen: a wait for
// messages wakes only for one posted since, as on Windows.
std::uint64_t g_posts = 0;
std::uint64_t g_postsSeen = 0;

}  // namespace

HWND posix::RegisterWindow(CWnd* window)
{
    std::lock_guard<std::mutex> hold(g_lock);
    HWND handle = reinterpret_cast<HWND>(g_nextWindowId++);
    g_windows[handle] = window;
    return handle;
}

void posix::UnregisterWindow(HWND window)
{
    std::lock_guard<std::mutex> hold(g_lock);
    // Messages already queued for the window stay, so FindWindow can give null for one that Take
    // returns.
    g_windows.erase(window);
}

CWnd* posix::FindWindow(HWND window)
{
    std::lock_guard<std::mutex> hold(g_lock);
    auto found = g_windows.find(window);
    return found == g_windows.end() ? nullptr : found->second;
}

BOOL posix::Post(const Message& message)
{
    {
        std::lock_guard<std::mutex> hold(g_lock);
        if (g_windows.count(message.window) == 0) return FALSE;
        g_queue.push_back(message);
        ++g_posts;
    }
    // Waiters test different conditions, so waking just one could pick a thread that goes back to
    // sleep.
    g_posted.notify_all();
    return TRUE;
}

bool posix::Take(Message* message, int timeoutMs)
{
    std::unique_lock<std::mutex> hold(g_lock);
    g_postsSeen = g_posts;
    if (!g_posted.wait_for(hold, std::chrono::milliseconds(timeoutMs), [] { return !g_queue.empty(); })) return false;
    // Counts posts, not messages left: after two posts and one Take both counters are 2, and
    // WaitForMessageOr sleeps although one message is still queued.
    g_postsSeen = g_posts;
    *message = g_queue.front();
    g_queue.pop_front();
    return true;
}

posix::Woken posix::WaitForMessageOr(const std::function<bool()>& ready, int timeoutMs)
{
    std::unique_lock<std::mutex> hold(g_lock);
    bool ended = false;
    // ready() runs first, so Ready wins when both hold; it must not call back into this queue, as
    // g_lock is not recursive.
    auto woken = [&] { return (ended = ready()) || g_posts != g_postsSeen; };
    if (timeoutMs < 0)
        g_posted.wait(hold, woken);
    else if (!g_posted.wait_for(hold, std::chrono::milliseconds(timeoutMs), woken))
        return Woken::TimedOut;
    return ended ? Woken::Ready : Woken::Message;
}

void posix::WakeWaiters()
{
    // Taking the lock orders the waker's change before a waiter's next test.
    { std::lock_guard<std::mutex> hold(g_lock); }
    g_posted.notify_all();
}

BOOL sys::PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return posix::Post({window, message, wParam, lParam});
}
