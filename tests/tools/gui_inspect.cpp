// Looks at a running wendrake.exe from a second process in the same Wine
// prefix and prints what it finds as "key=value" lines.
//
// usage:
//   gui_inspect main SECONDS          the main window (waits for it)
//   gui_inspect absent SECONDS        succeeds when no main window, shown or not, appears
//   gui_inspect restore               restores the main window, as its system menu would
//   gui_inspect ping                  the main window answers a sent WM_NULL
//   gui_inspect command ID            posts WM_COMMAND ID, as choosing a menu item does
//   gui_inspect close                 posts WM_CLOSE to the main window
//   gui_inspect box SECONDS [ok]      the message box: text, buttons, icon; "ok" presses OK
//   gui_inspect watch SECONDS         from now until the main window has come and gone: every
//                                     message box seen; succeeds when the window came, went and
//                                     no box appeared
//   gui_inspect resources EXE         the icon, menu, version and manifest resources of EXE
// Exit status 0 when the thing asked for was found, 1 otherwise.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Each command finds its window from outside the process by title and class, prints what it reads
// and returns the exit status that main passes on. The commands for the main window go through
// FindMainWindow and those for message boxes through FindBox; as both windows bear the same title,
// the class tells them apart. Commands that wait poll through WaitFor, except Watch, which has a
// loop of its own because it follows two windows at once. The resources command needs no running
// program: it maps the executable as data and reads it.
const char kTitle[] = "Wendrake";
const char kDialogClass[] = "#32770";

// Keeps each value on one line and its closing quote unmistakable: a line break becomes the two
// characters \n, and a quote or backslash gets a backslash in front.
std::string Escaped(const std::string& text)
{
    std::string out;
    for (char ch : text) {
        if (ch == '\\' || ch == '"') out += '\\';
        if (ch == '\n') {
            out += "\\n";
            continue;
        }
        if (ch == '\r') {
            out += "\\r";
            continue;
        }
        out += ch;
    }
    return out;
}

// Text beyond 1023 characters is cut off. The buffer starts out empty, so a failed call gives an
// empty string.
std::string TextOf(HWND window)
{
    char buffer[1024] = "";
    GetWindowTextA(window, buffer, sizeof buffer);
    return buffer;
}

std::string ClassOf(HWND window)
{
    char buffer[256] = "";
    GetClassNameA(window, buffer, sizeof buffer);
    return buffer;
}

// Handed to the callback by address: shownOnly goes in, and found comes back, still null when
// nothing matched.
struct MainWindowSearch {
    bool shownOnly;
    HWND found;
};

BOOL CALLBACK CollectMainWindow(HWND window, LPARAM searchAddress)
{
    MainWindowSearch& search = *reinterpret_cast<MainWindowSearch*>(searchAddress);
    if (search.shownOnly && !IsWindowVisible(window)) return TRUE;
    // Message boxes have the same title; without the class test a box could be taken for the main
    // window.
    if (TextOf(window) != kTitle || ClassOf(window) == kDialogClass) return TRUE;
    search.found = window;
    // FALSE ends the enumeration, so the first match is the one kept.
    return FALSE;
}

// By default only once shown: between its creation and ShowWindow the
// window is neither visible nor minimised.
HWND FindMainWindow(bool shownOnly = true)
{
    MainWindowSearch search = {shownOnly, nullptr};
    // EnumWindows also returns FALSE when the callback stops it, so its result says nothing here
    // and found is used instead.
    EnumWindows(CollectMainWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Looks at least once, even with 0 seconds, then every 50 ms. The handle that find returns may
// serve as a mere yes, as in Box, which waits for a window to vanish.
template <typename Find>
HWND WaitFor(Find find, double seconds)
{
    DWORD end = GetTickCount() + static_cast<DWORD>(seconds * 1000);
    for (;;) {
        if (HWND window = find()) return window;
        // The signed difference stays right when the tick count wraps. With end at 0x100 just past
        // the wrap and the count at 0xFFFFFF00, the difference is -512, so the wait goes on; a
        // plain comparison would end it at once.
        if (static_cast<LONG>(GetTickCount() - end) >= 0) return nullptr;
        Sleep(50);
    }
}

// Wine's X11 driver records the X window behind each top-level window.
void PrintXWindow(HWND window)
{
    // Without the property the handle is null and the line reads 0x0.
    HANDLE xWindow = GetPropA(window, "__wine_x11_whole_window");
    std::printf("x_window=0x%lx\n", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(xWindow)));
}

void PrintMainWindow(HWND window)
{
    RECT frame = {};
    RECT client = {};
    GetWindowRect(window, &frame);
    GetClientRect(window, &client);
    std::printf("title=\"%s\"\n", Escaped(TextOf(window)).c_str());
    PrintXWindow(window);
    std::printf("iconic=%d\nvisible=%d\nforeground=%d\n", IsIconic(window) ? 1 : 0, IsWindowVisible(window) ? 1 : 0,
                GetForegroundWindow() == window ? 1 : 0);
    std::printf("style=0x%08lx\n", static_cast<unsigned long>(GetWindowLongA(window, GWL_STYLE)));
    std::printf("has_menu=%d\n", GetMenu(window) ? 1 : 0);
    std::printf("window_rect=%ld,%ld,%ld,%ld\n", frame.left, frame.top, frame.right, frame.bottom);
    // A client rectangle starts at 0,0, so its right and bottom are the width and height.
    std::printf("client_size=%ldx%ld\n", client.right, client.bottom);
    std::printf("class_icon=%d\nclass_icon_small=%d\n", GetClassLongPtrA(window, GCLP_HICON) ? 1 : 0,
                GetClassLongPtrA(window, GCLP_HICONSM) ? 1 : 0);
}

int Main(double seconds)
{
    HWND window = WaitFor([]() { return FindMainWindow(); }, seconds);
    if (!window) {
        std::printf("main_window=none\n");
        return 1;
    }
    PrintMainWindow(window);
    return 0;
}

// Success takes the whole time, since a window may still appear at the end; failure comes with the
// first sighting. A window created but not yet shown counts as well.
int Absent(double seconds)
{
    HWND window = WaitFor([]() { return FindMainWindow(false); }, seconds);
    std::printf("main_window=%s\n", window ? "present" : "none");
    return window ? 1 : 0;
}

int Restore()
{
    HWND window = FindMainWindow();
    if (!window) return 1;
    DWORD_PTR answer = 0;
    // Sent rather than posted, so the window has handled the restore before its state is printed.
    // The limit of 5 seconds keeps a hung program from blocking this one.
    if (!SendMessageTimeoutA(window, WM_SYSCOMMAND, SC_RESTORE, 0, SMTO_ABORTIFHUNG, 5000, &answer)) return 1;
    PrintMainWindow(window);
    return 0;
}

int Ping()
{
    HWND window = FindMainWindow();
    if (!window) return 1;
    // WM_NULL asks for nothing, but it is answered only once the window's thread gets round to its
    // messages, so the time shows how responsive the program is.
    DWORD start = GetTickCount();
    DWORD_PTR answer = 0;
    BOOL answered = SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &answer) != 0;
    std::printf("answered=%d\nanswer_ms=%lu\n", answered ? 1 : 0, static_cast<unsigned long>(GetTickCount() - start));
    return answered ? 0 : 1;
}

// Success means that the message was queued, not that it was handled. A caller that needs the
// effect must wait for it, for instance with absent after close.
int PostToMain(UINT message, WPARAM wParam)
{
    HWND window = FindMainWindow();
    if (!window) return 1;
    return PostMessageA(window, message, wParam, 0) ? 0 : 1;
}

// ---- message box -----------------------------------------------------------

struct BoxParts {
    std::string text;
    std::vector<std::string> buttons;
    // Both handles stay null when the box has no such control; Box then prints no icon kind, or
    // fails to press OK.
    HWND iconControl = nullptr;
    HWND okButton = nullptr;
};

BOOL CALLBACK CollectBoxPart(HWND child, LPARAM partsAddress)
{
    BoxParts& parts = *reinterpret_cast<BoxParts*>(partsAddress);
    // Static controls are told apart by id first: 0xFFFF is the message text. Among the others the
    // style decides, and SS_TYPEMASK is needed because the type is a number in the low bits, not a
    // flag.
    std::string kind = ClassOf(child);
    int id = GetDlgCtrlID(child);
    // Hidden buttons are left out, so the list holds what the user can see.
    if (kind == "Button" && IsWindowVisible(child)) {
        parts.buttons.push_back(TextOf(child));
        if (id == IDOK) parts.okButton = child;
    } else if (kind == "Static" && id == 0xFFFF) {
        parts.text = TextOf(child);
    } else if (kind == "Static" && (GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
        parts.iconControl = child;
    }
    return TRUE;
}

// Gives one box at most and does not ask whether it is shown; CountBoxes goes through all
// top-level windows and counts the visible ones.
HWND FindBox() { return FindWindowA(kDialogClass, kTitle); }

BOOL CALLBACK CountBox(HWND window, LPARAM count)
{
    if (ClassOf(window) == kDialogClass && TextOf(window) == kTitle && IsWindowVisible(window))
        ++*reinterpret_cast<int*>(count);
    return TRUE;
}

int CountBoxes()
{
    int count = 0;
    EnumWindows(CountBox, reinterpret_cast<LPARAM>(&count));
    return count;
}

// The standard icon drawn over the background the control shows in its
// top-left corner, compared pixel by pixel with the screen.
int MatchingPixels(const std::vector<COLORREF>& shown, int width, int height, LPCSTR standardIcon)
{
    // A standard icon is shared by the system, so it is not destroyed below.
    HICON icon = LoadIconA(nullptr, standardIcon);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    // Made to match the screen, not the memory context: a new memory context holds a monochrome
    // bitmap, and a match for that would lose the colours.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    HBRUSH background = CreateSolidBrush(shown[0]);
    RECT all = {0, 0, width, height};
    FillRect(memory, &all, background);
    // Zero sizes with DI_DEFAULTSIZE draw the icon in the system's icon size, the same size
    // IconKind reads from the screen.
    DrawIconEx(memory, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL | DI_DEFAULTSIZE);
    int matching = 0;
    // The pixels of shown lie row by row: in an icon 32 wide, the one at x 3, y 2 is number 2 * 32
    // + 3 = 67.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (GetPixel(memory, x, y) == shown[static_cast<size_t>(y * width + x)]) ++matching;
    DeleteObject(background);
    // The bitmap has to be out of the context before it can be deleted.
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return matching;
}

// Reads the screen itself, not the control, so another window on top of the box would spoil the
// comparison.
std::string IconKind(HWND control)
{
    RECT area = {};
    GetWindowRect(control, &area);
    int width = GetSystemMetrics(SM_CXICON);
    int height = GetSystemMetrics(SM_CYICON);
    HDC screen = GetDC(nullptr);
    std::vector<COLORREF> shown;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) shown.push_back(GetPixel(screen, area.left + x, area.top + y));
    ReleaseDC(nullptr, screen);

    struct Candidate {
        const char* name;
        LPCSTR icon;
    };
    const Candidate candidates[] = {{"error", IDI_HAND}, {"warning", IDI_EXCLAMATION},
                                    {"information", IDI_ASTERISK}, {"question", IDI_QUESTION}};
    std::string best = "none";
    // A score must exceed this. For 32 x 32 pixels it is 1024 * 9 / 10 = 921, so 922 matching
    // pixels are the least that count. Each better score then raises the bar, and of two equal
    // ones the earlier stays.
    int bestScore = width * height * 9 / 10;  // at least 90 % of the pixels
    for (const Candidate& candidate : candidates) {
        int score = MatchingPixels(shown, width, height, candidate.icon);
        std::printf("icon_match.%s=%d/%d\n", candidate.name, score, width * height);
        if (score > bestScore) {
            bestScore = score;
            best = candidate.name;
        }
    }
    return best;
}

int Box(double seconds, bool pressOk)
{
    HWND box = WaitFor(FindBox, seconds);
    if (!box) {
        std::printf("box=none\n");
        return 1;
    }
    Sleep(200);  // let it paint before its icon is read from the screen
    BoxParts parts;
    EnumChildWindows(box, CollectBoxPart, reinterpret_cast<LPARAM>(&parts));
    std::printf("boxes=%d\n", CountBoxes());
    std::printf("caption=\"%s\"\n", Escaped(TextOf(box)).c_str());
    PrintXWindow(box);
    std::printf("text=\"%s\"\n", Escaped(parts.text).c_str());
    std::printf("buttons=%zu\n", parts.buttons.size());
    for (size_t i = 0; i < parts.buttons.size(); ++i)
        std::printf("button%zu=\"%s\"\n", i, Escaped(parts.buttons[i]).c_str());
    std::printf("icon=%s\n", parts.iconControl ? IconKind(parts.iconControl).c_str() : "none");
    if (!pressOk) return 0;
    if (!parts.okButton) return 1;
    // The same message the dialog gets when its button is clicked, so neither the mouse nor the
    // focus is needed.
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(parts.okButton));
    // The roles are turned round: the function returns the old handle once the window is gone, and
    // null while it still exists.
    bool gone = WaitFor([box]() { return IsWindow(box) ? nullptr : box; }, 10) != nullptr;
    std::printf("dismissed=%d\n", gone ? 1 : 0);
    return gone ? 0 : 1;
}

// Prints "watching=1" once it looks, so that a caller can start the program
// only then.
int Watch(double seconds)
{
    std::printf("watching=1\n");
    DWORD end = GetTickCount() + static_cast<DWORD>(seconds * 1000);
    bool seen = false;
    // Assumed until one look finds the window visible and not minimised, and never set back. It
    // means nothing without a sighting, hence the test of seen when it is printed.
    bool iconic = true;
    std::vector<HWND> boxes;
    for (;;) {
        HWND main = FindMainWindow(false);
        if (main) {
            seen = true;
            if (IsWindowVisible(main) && !IsIconic(main)) iconic = false;
        }
        if (HWND box = FindBox()) {
            bool known = false;
            // A box stays up over many rounds of the loop; its handle is remembered so that it is
            // reported and counted once.
            for (HWND b : boxes) known = known || b == box;
            if (!known) {
                boxes.push_back(box);
                BoxParts parts;
                EnumChildWindows(box, CollectBoxPart, reinterpret_cast<LPARAM>(&parts));
                std::printf("box_text=\"%s\"\n", Escaped(parts.text).c_str());
            }
        }
        // Before the first sighting a missing window only means that the program has not started
        // yet. A box found in this last round has already been counted above.
        if (seen && !main) break;
        if (static_cast<LONG>(GetTickCount() - end) >= 0) {
            std::printf("timeout=1\n");
            break;
        }
        Sleep(10);
    }
    std::printf("main_window_seen=%d\nmain_window_stayed_minimised=%d\nboxes_seen=%zu\n", seen ? 1 : 0,
                seen && iconic ? 1 : 0, boxes.size());
    return seen && boxes.empty() ? 0 : 1;
}

// ---- resources ---------------------------------------------------------------

#pragma pack(push, 2)
struct GroupIconEntry {
    // Read straight from the resource, where an entry takes 14 bytes. With the default alignment
    // the struct would take 16, and the entries after the first would be read from the wrong
    // place.
    BYTE width;
    BYTE height;
    BYTE colorCount;
    BYTE reserved;
    WORD planes;
    WORD bitCount;
    DWORD bytesInRes;
    WORD id;
};
struct GroupIconHeader {
    WORD reserved;
    WORD type;
    WORD count;
};
#pragma pack(pop)

void PrintIconGroup(HMODULE module)
{
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(128), MAKEINTRESOURCEA(14));  // RT_GROUP_ICON
    if (!found) {
        std::printf("icon_group=none\n");
        return;
    }
    // The memory belongs to the module: nothing is freed here, and the pointers hold until
    // Resources calls FreeLibrary.
    const BYTE* data = static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
    const GroupIconHeader* header = reinterpret_cast<const GroupIconHeader*>(data);
    const GroupIconEntry* entries = reinterpret_cast<const GroupIconEntry*>(data + sizeof(GroupIconHeader));
    std::printf("icon_images=%u\n", header->count);
    for (WORD i = 0; i < header->count; ++i) {
        // The size is stored in one byte, so 256 is written as 0.
        int width = entries[i].width ? entries[i].width : 256;
        int height = entries[i].height ? entries[i].height : 256;
        std::printf("icon_image%u=%dx%d colours=%u bits=%u\n", i, width, height, entries[i].colorCount,
                    entries[i].bitCount);
    }
}

void PrintMenu(HMODULE module)
{
    HMENU menu = LoadMenuA(module, MAKEINTRESOURCEA(128));
    if (!menu) {
        std::printf("menu=none\n");
        return;
    }
    int count = GetMenuItemCount(menu);
    std::printf("menu_items=%d\n", count);
    for (int i = 0; i < count; ++i) {
        char text[256] = "";
        GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
        // An item that opens a submenu has no id: GetMenuItemID gives -1, which prints as
        // 4294967295 next to popup=1.
        std::printf("menu_item%d=\"%s\" id=%u popup=%d\n", i, Escaped(text).c_str(), GetMenuItemID(menu, i),
                    GetSubMenu(menu, i) ? 1 : 0);
    }
    // A loaded menu that is attached to no window is not freed by the system while the program
    // runs.
    DestroyMenu(menu);
}

void PrintVersionInfo(const char* exe)
{
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(exe, &ignored);
    std::vector<char> data(size ? size : 1);
    if (!size || !GetFileVersionInfoA(exe, 0, size, data.data())) {
        std::printf("version_info=none\n");
        return;
    }
    // The pointers that VerQueryValueA hands out point into data and must not outlive it.
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &length) && fixed) {
        // Each number holds two 16-bit parts: 0x00010002 and 0x00030004 print as 1.2.3.4.
        auto print = [](const char* name, DWORD high, DWORD low) {
            std::printf("%s=%u.%u.%u.%u\n", name, unsigned{HIWORD(high)}, unsigned{LOWORD(high)}, unsigned{HIWORD(low)},
                        unsigned{LOWORD(low)});
        };
        print("file_version", fixed->dwFileVersionMS, fixed->dwFileVersionLS);
        print("product_version", fixed->dwProductVersionMS, fixed->dwProductVersionLS);
        std::printf("file_type_app=%d\n", fixed->dwFileType == VFT_APP ? 1 : 0);
    }
    for (const char* name : {"CompanyName", "FileDescription", "FileVersion", "InternalName", "OriginalFilename",
                             "ProductName", "ProductVersion"}) {
        // Only this one language block is looked up; strings stored under another one print as
        // none.
        std::string path = std::string("\\StringFileInfo\\040904B0\\") + name;
        char* value = nullptr;
        if (VerQueryValueA(data.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) && value)
            std::printf("%s=\"%s\"\n", name, Escaped(value).c_str());
        else
            std::printf("%s=none\n", name);
    }
}

// The text between after and the next quote or '<' that follows it; "none"
// when after does not occur.
std::string After(const std::string& text, const std::string& after, char end)
{
    std::size_t at = text.find(after);
    if (at == std::string::npos) return "none";
    at += after.size();
    // If the end character is missing, the length comes out larger than the text and substr stops
    // at its end.
    return text.substr(at, text.find(end, at) - at);
}

void PrintManifest(HMODULE module)
{
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));  // RT_MANIFEST
    if (!found) {
        std::printf("manifest=none\n");
        return;
    }
    const char* data = static_cast<const char*>(LockResource(LoadResource(module, found)));
    // The resource has no terminating zero, so its length must come from SizeofResource.
    std::string text(data, SizeofResource(module, found));
    // The search is for the exact text, so a manifest with its attributes in another order or
    // spacing prints none.
    std::printf("manifest_version=%s\n", After(text, "name=\"Wendrake.Wendrake\" version=\"", '"').c_str());
    std::printf("manifest_execution_level=%s\n", After(text, "requestedExecutionLevel level=\"", '"').c_str());
    std::printf("manifest_common_controls=%s\n",
                After(text, "name=\"Microsoft.Windows.Common-Controls\" version=\"", '"').c_str());
    std::printf("manifest_dpi_aware=%s\n", After(text, "WindowsSettings\">", '<').c_str());
    std::printf("manifest_dpi_awareness=%s\n", After(text.substr(text.find("<dpiAwareness") + 1), ">", '<').c_str());
    int supported = 0;
    for (std::size_t at = text.find("<supportedOS "); at != std::string::npos; at = text.find("<supportedOS ", at + 1))
        ++supported;
    std::printf("manifest_supported_os=%d\n", supported);
}

int Resources(const char* exe)
{
    // As a data file the program is mapped without running any of its code or loading the
    // libraries it needs.
    HMODULE module = LoadLibraryExA(exe, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module) {
        std::printf("module=none error=%lu\n", GetLastError());
        return 1;
    }
    PrintIconGroup(module);
    PrintMenu(module);
    PrintManifest(module);
    FreeLibrary(module);
    PrintVersionInfo(exe);
    // Succeeds whenever the file could be loaded. A missing resource shows only as none in its
    // line, so a caller has to read the output.
    return 0;
}

// Without the argument the wait is 10 seconds. Text that is not a number gives 0, which means a
// single look.
double Seconds(int argc, char** argv, int index) { return argc > index ? std::atof(argv[index]) : 10; }

}  // namespace

int main(int argc, char** argv)
{
    // Unbuffered, so that a caller reading through a pipe gets watching=1 while Watch is still
    // running.
    setvbuf(stdout, nullptr, _IONBF, 0);
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "main") return Main(Seconds(argc, argv, 2));
    if (command == "absent") return Absent(Seconds(argc, argv, 2));
    if (command == "restore") return Restore();
    if (command == "ping") return Ping();
    // Base 0 takes decimal and hexadecimal: 0x10 and 16 are the same command. Without an id the
    // call falls through to the usage text and status 2.
    if (command == "command" && argc > 2) return PostToMain(WM_COMMAND, std::strtoul(argv[2], nullptr, 0));
    if (command == "close") return PostToMain(WM_CLOSE, 0);
    if (command == "box") return Box(Seconds(argc, argv, 2), argc > 3 && std::string(argv[3]) == "ok");
    if (command == "watch") return Watch(Seconds(argc, argv, 2));
    if (command == "resources" && argc > 2) return Resources(argv[2]);
    std::fprintf(stderr, "usage: gui_inspect main|absent|restore|ping|command ID|close|box|watch|resources EXE\n");
    return 2;
}
