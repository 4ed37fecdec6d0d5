// The USER32 side of the framework behind plain types, for sources that
// include platform/afx.h and so must never see <windows.h>.
#pragma once

#include <string>

#include "platform/wintypes.h"

struct HWND__;
typedef HWND__* HWND;

namespace win32_ui {

// Names avoid those that <windows.h> turns into macros (PostMessage,
// LoadString), so that both sides see the same symbols.

// Receives every message of a frame window from WM_NCCREATE on: TRUE with
// *result when handled, FALSE for DefWindowProcA.
typedef BOOL (*MessageHook)(void* owner, HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
// Called from WM_NCDESTROY, after the window has let go of its owner.
typedef void (*DestroyHook)(void* owner);

// Set once, before the first frame is created.
void SetHooks(MessageHook onMessage, DestroyHook onDestroyed);

// A top-level window of the frame class with icon and menu resourceId;
// null when it cannot be made.
HWND CreateFrame(UINT resourceId, LPCSTR title, DWORD style, DWORD exStyle, void* owner);

// After this the window's messages go to the system's default only.
void DetachOwner(HWND window);

BOOL ShowWindow(HWND window, int showCommand);
BOOL DestroyWindow(HWND window);
BOOL PostToWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuit();

// MsgWaitForMultipleObjects.
DWORD WaitForObjectsOrInput(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds, DWORD wakeMask);

// The thread's GetMessage loop; returns WM_QUIT's exit code.
int RunMessageLoop();

// A modal box with no owner window, with an OK button: blocks only the
// calling thread. The button's ID.
int ShowMessageBox(LPCSTR caption, LPCSTR text, UINT type);

// String resource id of the executable; "" when there is none.
std::string LoadResourceString(UINT id);

}  // namespace win32_ui
