// The frame window class, its window procedure, the message loop and
// message boxes over USER32.
#include <windows.h>

#include <cstdio>

#include "platform/win32/win32_ui.h"

namespace {

// Shared by all frame windows; while a hook is null its step is skipped, and messages go to
// DefWindowProcA.
win32_ui::MessageHook g_onMessage = nullptr;
win32_ui::DestroyHook g_onDestroyed = nullptr;

// Null before WM_NCCREATE has stored the owner, and again after DetachOwner or WM_NCDESTROY.
void* OwnerOf(HWND window) { return reinterpret_cast<void*>(GetWindowLongPtrA(window, GWLP_USERDATA)); }

LRESULT CALLBACK FrameProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // lpCreateParams is the owner that CreateFrame passed as CreateWindowExA's last argument.
    // Storing it here lets the hook see WM_NCCREATE itself and WM_CREATE; messages sent earlier
    // find no owner.
    if (message == WM_NCCREATE) {
        const CREATESTRUCTA* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    void* owner = OwnerOf(window);
    if (message == WM_NCDESTROY) {
        // The owner was read above, so the slot can be cleared first; g_onDestroyed runs last,
        // when nothing in this procedure uses the owner any more.
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        LRESULT result = DefWindowProcA(window, message, wParam, lParam);
        if (owner && g_onDestroyed) g_onDestroyed(owner);
        return result;
    }
    LRESULT result = 0;
    if (owner && g_onMessage && g_onMessage(owner, window, message, wParam, lParam, &result)) return result;
    return DefWindowProcA(window, message, wParam, lParam);
}

// One class per resource, registered on first use: its icons are the
// resource's large and small images.
bool RegisterFrameClass(HINSTANCE instance, UINT resourceId, const char* className)
{
    WNDCLASSEXA existing = {};
    existing.cbSize = sizeof existing;
    // Registering a name twice fails, so a class already there counts as success.
    if (GetClassInfoExA(instance, className, &existing)) return true;
    WNDCLASSEXA frameClass = {};
    frameClass.cbSize = sizeof frameClass;
    frameClass.lpfnWndProc = FrameProcedure;
    frameClass.hInstance = instance;
    frameClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(resourceId));
    // LoadIconA gives the large system size only, so the small image is asked for by its own
    // metrics.
    frameClass.hIconSm = static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(resourceId), IMAGE_ICON,
                                                       GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                                       LR_DEFAULTCOLOR));
    frameClass.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
    // A system colour stands in for a brush as its index plus 1, which keeps index 0 apart from
    // null.
    frameClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    frameClass.lpszClassName = className;
    return RegisterClassExA(&frameClass) != 0;
}

// A menu not yet handed to a window.
class LoadedMenu {
public:
    LoadedMenu(HINSTANCE instance, UINT resourceId) : m_menu(LoadMenuA(instance, MAKEINTRESOURCEA(resourceId))) {}
    ~LoadedMenu()
    {
        if (m_menu) DestroyMenu(m_menu);
    }
    // Two copies would destroy the same menu twice.
    LoadedMenu(const LoadedMenu&) = delete;
    LoadedMenu& operator=(const LoadedMenu&) = delete;

    HMENU Get() const { return m_menu; }
    // The window destroys the menu with itself.
    void HandOver() { m_menu = nullptr; }

private:
    HMENU m_menu;
};

}  // namespace

void win32_ui::SetHooks(MessageHook onMessage, DestroyHook onDestroyed)
{
    g_onMessage = onMessage;
    g_onDestroyed = onDestroyed;
}

HWND win32_ui::CreateFrame(UINT resourceId, LPCSTR title, DWORD style, DWORD exStyle, void* owner)
{
    HINSTANCE instance = GetModuleHandleA(nullptr);
    char className[32];
    // Resource 128 gives WendrakeFrame128; with the longest 32-bit number the name has 23
    // characters, so 32 bytes hold it.
    std::snprintf(className, sizeof className, "WendrakeFrame%u", resourceId);
    if (!RegisterFrameClass(instance, resourceId, className)) return nullptr;
    LoadedMenu menu(instance, resourceId);
    HWND window = CreateWindowExA(exStyle, className, title, style, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                  CW_USEDEFAULT, nullptr, menu.Get(), instance, owner);
    // If no window was made, LoadedMenu's destructor frees the menu on return.
    if (window) menu.HandOver();
    return window;
}

// The window lives on; with the slot at 0 neither hook is called for it again, not even
// g_onDestroyed.
void win32_ui::DetachOwner(HWND window) { SetWindowLongPtrA(window, GWLP_USERDATA, 0); }

BOOL win32_ui::ShowWindow(HWND window, int showCommand) { return ::ShowWindow(window, showCommand); }

BOOL win32_ui::DestroyWindow(HWND window) { return ::DestroyWindow(window); }

BOOL win32_ui::PostToWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return PostMessageA(window, message, wParam, lParam);
}

void win32_ui::PostQuit() { PostQuitMessage(0); }

DWORD win32_ui::WaitForObjectsOrInput(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                                      DWORD wakeMask)
{
    return MsgWaitForMultipleObjects(count, handles, waitAll, milliseconds, wakeMask);
}

int win32_ui::RunMessageLoop()
{
    MSG message;
    for (;;) {
        // GetMessageA has three results: 0 for WM_QUIT, -1 for an error, else a message. Testing
        // it as a plain truth value would take -1 for a message.
        BOOL got = GetMessageA(&message, nullptr, 0, 0);
        if (got == 0) return static_cast<int>(message.wParam);
        if (got == -1) return -1;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

int win32_ui::ShowMessageBox(LPCSTR caption, LPCSTR text, UINT type)
{
    return MessageBoxA(nullptr, text, caption, MB_OK | type);
}

std::string win32_ui::LoadResourceString(UINT id)
{
    // A string resource holds at most 4096 characters.
    char buffer[4097];
    // LoadStringA returns the length without the closing null, and 0 when there is no such string.
    int length = LoadStringA(GetModuleHandleA(nullptr), id, buffer, sizeof buffer);
    return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}
