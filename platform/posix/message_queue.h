// The thread's posted-message queue and the table of live windows. A
// message whose window is gone when it leaves the queue is dropped.
#pragma once

#include <functional>

#include "platform/afx.h"

namespace posix {

struct Message {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

HWND RegisterWindow(CWnd* window);
void UnregisterWindow(HWND window);
CWnd* FindWindow(HWND window);

BOOL Post(const Message& message);
// Waits up to timeoutMs for a message; false when none came.
bool Take(Message* message, int timeoutMs);

enum class Woken { Message, Ready, TimedOut };
// Waits up to timeoutMs (negative: without end) until ready() holds or a
// message has been posted since the last Take. ready() is tested under the queue's lock, so whoever
// makes it true must call WakeWaiters() afterwards.
Woken WaitForMessageOr(const std::function<bool()>& ready, int timeoutMs);
void WakeWaiters();

}  // namespace posix
