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
std::uintptr_t g_nextWindowId = 1;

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
    }
    g_posted.notify_one();
    return TRUE;
}

bool posix::Take(Message* message, int timeoutMs)
{
    std::unique_lock<std::mutex> hold(g_lock);
    if (!g_posted.wait_for(hold, std::chrono::milliseconds(timeoutMs), [] { return !g_queue.empty(); })) return false;
    *message = g_queue.front();
    g_queue.pop_front();
    return true;
}

BOOL sys::PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return posix::Post({window, message, wParam, lParam});
}
