// The application framework: application object, frame window, worker
// thread and message boxes. Each backend implements the window, message
// loop, thread and message box parts; the rest is in afx_common.cpp.
//
// Sources that include <windows.h> never include this header; the Win32
// backend reaches the system through platform/win32/win32_ui.h.
#pragma once

#include "cstring.h"
#include "sys.h"
#include "wintypes.h"

// The fields of the window creation structure the frame may change.
struct CREATESTRUCT {
    LPCSTR lpszName = nullptr;
    LPCSTR lpszClass = nullptr;
    LONG style = 0;
    DWORD dwExStyle = 0;
};

// Thrown when a thread cannot be started.
class CException {
public:
    virtual ~CException() = default;
};

class CWnd {
public:
    CWnd() = default;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;
    virtual ~CWnd();

    HWND GetSafeHwnd() const { return m_hWnd; }
    BOOL ShowWindow(int showCommand);
    // Destroys the window; the object may be deleted before this returns.
    BOOL DestroyWindow();

    // Every message of the window passes here: TRUE with *result when
    // handled, FALSE for the system's default. WM_CLOSE goes to OnClose.
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual void OnClose();
    // Called once the window is gone.
    virtual void PostNcDestroy() {}

    HWND m_hWnd = nullptr;
};

class CFrameWnd : public CWnd {
public:
    virtual BOOL PreCreateWindow(CREATESTRUCT& cs);
    // Creates the window with menu, icon and title (string resourceId's
    // first field) from resource resourceId. FALSE when it cannot be made,
    // also when its creation fails after its first messages: the object
    // is then still the caller's, not deleted.
    BOOL LoadFrame(UINT resourceId, DWORD style, CWnd* parent = nullptr, void* context = nullptr);
    // A frame deletes itself once its window is destroyed.
    void PostNcDestroy() override;
};

class CWinThread {
public:
    CWinThread() = default;
    CWinThread(const CWinThread&) = delete;
    CWinThread& operator=(const CWinThread&) = delete;
    // Closes the thread handle.
    virtual ~CWinThread();

    HANDLE m_hThread = nullptr;
    BOOL m_bAutoDelete = TRUE;
};

typedef UINT (*AFX_THREADPROC)(LPVOID);

// Throws CException (or yields null) when the thread cannot be started.
CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int priority = THREAD_PRIORITY_NORMAL,
                           UINT stackSize = 0, DWORD createFlags = 0, void* security = nullptr);

class CWinApp {
public:
    // The title comes from string 57344 when no name is given.
    explicit CWinApp(LPCSTR appName = nullptr);
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;
    virtual ~CWinApp();

    virtual BOOL InitInstance() { return TRUE; }
    // The message loop; once the main window is destroyed, ExitInstance's
    // result.
    virtual int Run();
    // The process's exit status, after the loop or a refused start-up.
    virtual int ExitInstance() { return 0; }
    // Every AfxMessageBox of the process passes here: the box, modal.
    virtual int DoMessageBox(LPCSTR text, UINT type, UINT helpContext);

    void Enable3dControls() {}
    void LoadStdProfileSettings(UINT maxRecentFiles = 4) { (void)maxRecentFiles; }

    LPCSTR m_pszAppName = nullptr;
    LPSTR m_lpCmdLine = nullptr;
    CWnd* m_pMainWnd = nullptr;
};

struct AFX_MODULE_STATE {
    CWinApp* m_pCurrentWinApp = nullptr;
};
AFX_MODULE_STATE* AfxGetModuleState();
CWinApp* AfxGetApp();

// A modal box with the application title as caption, through the
// application's DoMessageBox; blocks only the calling thread.
int AfxMessageBox(LPCSTR text, UINT type = 0, UINT helpContext = 0);

// A message told where no box may be shown: on POSIX the line a box would
// write on standard error; on Windows nothing.
void AfxQuietMessage(LPCSTR text);

// Text the user asked for, such as the usage, in the form for a console
// and the form for a box: on POSIX the first written to standard output as
// it is; on Windows the second in a box with the information icon, through
// AfxMessageBox.
void AfxShowText(LPCSTR consoleText, LPCSTR boxText);

// A line of a dry run's plan: on POSIX written to standard output, where
// AfxPlanLinesShown is TRUE; on Windows nowhere (the plan goes to the log).
BOOL AfxPlanLinesShown();
void AfxShowPlanLine(LPCSTR line);

// Text for a person who started the program without arguments: on POSIX
// written to standard error; on Windows, started by its updater, nothing.
void AfxShowStartHint(LPCSTR consoleText);

// What the entry point does once it has the command-line text: start-up,
// then the message loop. The process's exit status, ExitInstance's.
int AfxWinMain(LPSTR commandLine);

// Loads a string resource; "" when there is none.
CString AfxLoadString(UINT id);

