// The tests' gate: message boxes and thread starts reach the backend
// unless a test has diverted them.
#include "tests/support/afx_testing.h"

#include <atomic>

#include "platform/afx_backend.h"
#include "platform/afx_gate.h"

namespace {

// Set by the test's thread, read by the worker's.
std::atomic<afx_testing::MessageBoxSink> g_messageBoxSink{nullptr};
std::atomic<afx_testing::ThreadStartFault> g_threadStartFault{afx_testing::ThreadStartFault::None};
std::atomic<CWinThread*> g_lastStartedThread{nullptr};

}  // namespace

void afx_testing::SetMessageBoxSink(MessageBoxSink sink) { g_messageBoxSink = sink; }

void afx_testing::SetThreadStartFault(ThreadStartFault fault) { g_threadStartFault = fault; }

CWinThread* afx_testing::LastStartedThread() { return g_lastStartedThread; }

int afx_gate::ShowMessageBox(LPCSTR caption, LPCSTR text, UINT type)
{
    if (afx_testing::MessageBoxSink sink = g_messageBoxSink) {
        sink(text, type);
        return 1;  // IDOK
    }
    return afx_backend::ShowMessageBox(caption, text, type);
}

CWinThread* afx_gate::BeginThread(AFX_THREADPROC proc, LPVOID param, int priority, UINT stackSize, DWORD createFlags)
{
    switch (g_threadStartFault.load()) {
    case afx_testing::ThreadStartFault::Throw:
        throw CException();
    case afx_testing::ThreadStartFault::ReturnNull:
        return nullptr;
    case afx_testing::ThreadStartFault::None:
        break;
    }
    CWinThread* thread = afx_backend::BeginThread(proc, param, priority, stackSize, createFlags);
    g_lastStartedThread = thread;
    return thread;
}
