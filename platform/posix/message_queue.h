// The thread's posted-message queue and the table of live windows. A
// message whose window is gone when it leaves the queue is dropped.
#pragma once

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

}  // namespace posix
