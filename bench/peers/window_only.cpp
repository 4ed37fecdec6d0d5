// The start-up peer of the Windows build: a program that only creates its
// main window, shows it minimised and exits.
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = "WindowOnly";
    if (!RegisterClassA(&windowClass)) return 1;
    HWND window = CreateWindowExA(0, "WindowOnly", "Window only", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
    if (!window) return 1;
    ShowWindow(window, SW_SHOWMINNOACTIVE);
    DestroyWindow(window);
    return 0;
}
